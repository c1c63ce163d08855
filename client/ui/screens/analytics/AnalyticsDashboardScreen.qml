import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// "Sales Analytics Dashboard": the total and the number of the loaded sales,
// then the sales themselves, each opening its invoice. Pushed without
// arguments:
//   Navigator.push("qrc:/Kelmora/ui/screens/analytics/AnalyticsDashboardScreen.qml")
// The sales state object is the registry's unless given.
Page {
    id: screen
    objectName: "analyticsDashboardScreen"

    property SalesProvider salesProvider: Registry.salesProvider
    readonly property alias dashboardState: dashboardState
    readonly property alias listView: salesList

    AnalyticsDashboardScreenState {
        id: dashboardState
        salesProvider: screen.salesProvider

        onInvoiceRequested: function (transactionId) {
            Navigator.push("qrc:/Kelmora/ui/screens/invoice/InvoicePage.qml", { transactionId: transactionId })
        }
    }

    // The first fetch starts once the first frame is on screen, and only
    // then: coming back from an invoice fetches nothing.
    FirstFrame {
        onDrawn: dashboardState.fetchTransactions()
    }


    header: ToolBar {
        // As tall as every other screen's app bar.
        implicitHeight: 56
        Material.background: Theme.primary
        Material.foreground: Theme.onPrimary
        Material.elevation: Theme.appBarElevation

        RowLayout {
            anchors.fill: parent
            spacing: 0

            ToolButton {
                objectName: "backButton"
                visible: screen.StackView.view !== null && screen.StackView.index > 0
                contentItem: Icon { name: "arrow_back"; color: "white" }
                Accessible.name: "Back"
                onClicked: Navigator.pop()
            }
            Label {
                objectName: "appBarTitle"
                text: "Sales Analytics Dashboard"
                font.pixelSize: 20
                elide: Label.ElideRight
                Layout.fillWidth: true
                Layout.leftMargin: 16
            }
            ToolButton {
                objectName: "refreshButton"
                contentItem: Icon { name: "refresh"; color: "white" }
                Accessible.name: "Refresh"
                onClicked: dashboardState.refresh()
            }
            ToolButton {
                objectName: "syncButton"
                contentItem: Icon { name: "sync"; color: "white" }
                Accessible.name: "Sync"
                onClicked: dashboardState.sync()
            }
        }
    }

    // The body: the first of the four forms that applies.
    Item {
        anchors.fill: parent

        BusyIndicator {
            objectName: "bodyLoading"
            anchors.centerIn: parent
            visible: dashboardState.bodyForm === AnalyticsDashboardScreenState.Loading
            running: visible
        }

        Label {
            objectName: "bodyError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 480)
            visible: dashboardState.bodyForm === AnalyticsDashboardScreenState.Error
            text: "Error: " + dashboardState.errorMessage
            color: Material.color(Material.Red)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Label {
            objectName: "bodyEmpty"
            anchors.centerIn: parent
            visible: dashboardState.bodyForm === AnalyticsDashboardScreenState.Empty
            text: "No sales data available."
        }

        ColumnLayout {
            objectName: "bodyContent"
            anchors.fill: parent
            anchors.margins: 16
            visible: dashboardState.bodyForm === AnalyticsDashboardScreenState.Content
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                SummaryCard {
                    objectName: "totalSalesCard"
                    title: "Total Sales"
                    value: dashboardState.totalSalesText
                    valueColor: Material.color(Material.Green)
                }
                SummaryCard {
                    objectName: "totalTransactionsCard"
                    title: "Total Transactions"
                    value: dashboardState.totalTransactionsText
                    valueColor: Theme.primary
                }
            }

            Label {
                objectName: "recentHeading"
                text: "Recent Transactions"
                font.pixelSize: 24
                Layout.topMargin: 24
                Layout.bottomMargin: 10
            }

            ListView {
                id: salesList
                objectName: "salesList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: screen.salesProvider ? screen.salesProvider.transactions : null
                ScrollBar.vertical: ScrollBar {}

            // Near the end of the list the next page of sales is loaded.
            onContentYChanged: dashboardState.onScroll(contentY - originY, contentHeight + topMargin + bottomMargin - height)
            footer: Item {
                width: ListView.view ? ListView.view.width : 0
                height: dashboardState.salesProvider && dashboardState.salesProvider.isLoadingMore ? 64 : 0
                BusyIndicator {
                    objectName: "footerIndicator"
                    anchors.centerIn: parent
                    visible: parent.height > 0
                    running: visible
                }
            }

                delegate: SaleCard {
                    width: ListView.view ? ListView.view.width : 0
                    screenState: dashboardState
                    onOpenRequested: function (transactionId, hasId) { dashboardState.openTransaction(transactionId, hasId) }
                }
            }
        }
    }

    component SummaryCard: Pane {
        property string title
        property string value
        property color valueColor

        Layout.fillWidth: true
        Layout.preferredWidth: 1 // equal shares of the row
        padding: 16
        Material.elevation: 2
        background: Rectangle {
            radius: Theme.cardRadius
            color: Material.backgroundColor
            border.color: "#1f000000"
        }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 8

            Label {
                objectName: "cardTitle"
                text: title
                font.pixelSize: 22
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "cardValue"
                text: value
                font.pixelSize: 28
                font.bold: true
                color: valueColor
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }
}
