import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// The lines marked "qmllint disable unqualified" use this file's ids inside
// its components (delegates, a view's header or footer, dialogs). That is
// sound QML, but the qmllint of Qt 6.4 sees those ids only under
// "pragma ComponentBehavior: Bound", which Qt 6.4 itself cannot run for a
// view's header and footer, a Loader's component or a calendar's delegate.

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
        waitingSales: Registry.waitingSales

        onInvoiceRequested: function (transactionId) {
            Navigator.push("qrc:/Kelmora/ui/screens/invoice/InvoicePage.qml", { transactionId: transactionId })
        }
    }

    // The first fetch starts once the first frame is on screen, and only
    // then: coming back from an invoice fetches nothing.
    FirstFrame {
        onDrawn: dashboardState.fetchTransactions()
    }


    header: AppBar {
        title: "Sales Analytics Dashboard"
        leadingIcon: screen.StackView.view !== null && screen.StackView.index > 0 ? "arrow_back" : ""
        leadingTooltip: "Back"
        onLeadingClicked: Navigator.pop()

        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            tooltip: "Refresh"
            onClicked: dashboardState.refresh()
        }
        IconButton {
            objectName: "syncButton"
            iconName: "sync"
            tooltip: "Sync"
            onClicked: dashboardState.sync()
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
            color: Theme.red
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
                    valueColor: Theme.green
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
                height: screen.dashboardState.salesProvider && screen.dashboardState.salesProvider.isLoadingMore ? 64 : 0 // qmllint disable unqualified
                BusyIndicator {
                    objectName: "footerIndicator"
                    anchors.centerIn: parent
                    visible: parent.height > 0
                    running: visible
                }
            }

                delegate: SaleCard {
                    width: ListView.view ? ListView.view.width : 0
                    screenState: screen.dashboardState // qmllint disable unqualified
                    onOpenRequested: function (transactionId, hasId) { dashboardState.openTransaction(transactionId, hasId) }
                }
            }
        }
    }

    component SummaryCard: Card {
        id: summaryCard
        property string title
        property string value
        property color valueColor

        Layout.fillWidth: true
        Layout.preferredWidth: 1 // equal shares of the row
        padding: 16

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 8

            Label {
                objectName: "cardTitle"
                text: summaryCard.title
                font.pixelSize: 22
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "cardValue"
                text: summaryCard.value
                font.pixelSize: 28
                font.bold: true
                color: summaryCard.valueColor
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }
}
