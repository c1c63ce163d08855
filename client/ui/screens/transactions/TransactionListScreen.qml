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

// "Sales History": one card per recorded sale, each opening the sale's
// invoice. Pushed without arguments:
//   Navigator.push("qrc:/Kelmora/ui/screens/transactions/TransactionListScreen.qml")
// The state objects are the registry's unless given.
Page {
    id: screen
    objectName: "transactionListScreen"

    property SalesProvider salesProvider: Registry.salesProvider
    property CustomerProvider customerProvider: Registry.customerProvider
    readonly property alias listState: listState
    readonly property alias listView: transactionList

    TransactionListScreenState {
        id: listState
        salesProvider: screen.salesProvider
        customerProvider: screen.customerProvider

        onInvoiceRequested: function (transactionId) {
            Navigator.push("qrc:/Kelmora/ui/screens/invoice/InvoicePage.qml", { transactionId: transactionId })
        }
    }

    // The loads start once the first frame is on screen, and only then:
    // coming back from an invoice reloads nothing.
    FirstFrame {
        onDrawn: listState.start()
    }

    header: AppBar {
        title: "Sales History"
        leadingIcon: screen.StackView.view !== null && screen.StackView.index > 0 ? "arrow_back" : ""
        leadingTooltip: "Back"
        onLeadingClicked: Navigator.pop()

        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            tooltip: "Refresh Transactions"
            onClicked: listState.fetchTransactions()
        }
    }

    // The body: the first of the four forms that applies.
    Item {
        anchors.fill: parent

        BusyIndicator {
            objectName: "listLoading"
            anchors.centerIn: parent
            visible: listState.bodyForm === TransactionListScreenState.Loading
            running: visible
        }

        ColumnLayout {
            objectName: "listError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 480)
            visible: listState.bodyForm === TransactionListScreenState.Error
            spacing: 12

            Icon {
                name: "error"
                size: 60
                color: Theme.red
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "listErrorText"
                text: "Error: " + listState.errorMessage
                color: Theme.red
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            RaisedButton {
                objectName: "retryButton"
                Accessible.onPressAction: if (enabled) clicked()
                Layout.alignment: Qt.AlignHCenter
                Accessible.name: "Retry"
                onClicked: listState.fetchTransactions()
                contentItem: RowLayout {
                    spacing: 6
                    Icon { name: "refresh"; color: Material.foreground; size: 18 }
                    Label { text: "Retry" }
                }
            }
        }

        ColumnLayout {
            objectName: "listEmpty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 480)
            visible: listState.bodyForm === TransactionListScreenState.Empty
            spacing: 12

            Icon {
                name: "receipt"
                size: 60
                color: Theme.grey
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "listEmptyText"
                text: "No sales recorded yet."
                color: Theme.grey
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
        }

        ListView {
            id: transactionList
            objectName: "transactionList"
            anchors.fill: parent
            anchors.margins: 8
            visible: listState.bodyForm === TransactionListScreenState.List
            clip: true
            spacing: 8
            model: listState.salesProvider ? listState.salesProvider.transactions : null
            ScrollBar.vertical: ScrollBar {}

            // Near the end of the list the next page of sales is loaded.
            onContentYChanged: listState.onScroll(contentY - originY, contentHeight + topMargin + bottomMargin - height)
            footer: Item {
                width: ListView.view ? ListView.view.width : 0
                height: screen.listState.salesProvider && screen.listState.salesProvider.isLoadingMore ? 64 : 0 // qmllint disable unqualified
                BusyIndicator {
                    objectName: "footerIndicator"
                    anchors.centerIn: parent
                    visible: parent.height > 0
                    running: visible
                }
            }

            delegate: TransactionCard {
                width: ListView.view ? ListView.view.width : 0
                screenState: screen.listState // qmllint disable unqualified
            }
        }
    }
}
