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

// One recorded sale as an invoice, with a print/share action.
//
// Pushed with the sale's id:
//   Navigator.push("qrc:/Kelmora/ui/screens/invoice/InvoicePage.qml", { transactionId: id })
// Loading starts when the page is created. The state objects are the
// registry's unless given.
Page {
    id: page
    objectName: "invoicePage"

    property string transactionId
    property SalesProvider salesProvider: Registry.salesProvider
    property ProductProvider productProvider: Registry.productProvider
    property CustomerProvider customerProvider: Registry.customerProvider
    readonly property alias invoiceState: pageState

    InvoicePageState {
        id: pageState
        transactionId: page.transactionId
        salesProvider: page.salesProvider
        productProvider: page.productProvider
        customerProvider: page.customerProvider
    }

    header: AppBar {
        title: "Invoice Details"
        leadingIcon: page.StackView.index > 0 ? "arrow_back" : ""
        leadingTooltip: "Back"
        onLeadingClicked: Navigator.pop()

        IconButton {
            objectName: "printReceiptButton"
            visible: pageState.canPrintReceipt
            enabled: !pageState.receiptPrinting
            iconName: "receipt"
            tooltip: "Print receipt"
            onClicked: pageState.printReceipt()
        }
        IconButton {
            objectName: "printButton"
            visible: pageState.canPrint
            iconName: "print"
            tooltip: "Print/Share Invoice"
            onClicked: pageState.printInvoice()
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: pageState.isLoading
        running: visible
    }

    ColumnLayout {
        objectName: "errorView"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        visible: !pageState.isLoading && pageState.hasError
        spacing: 16

        Icon {
            name: "error"
            size: 60
            color: Theme.red
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "errorText"
            text: pageState.errorMessage
            color: Theme.red
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RaisedButton {
            objectName: "retryButton"
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            text: "Retry"
            Layout.alignment: Qt.AlignHCenter
            onClicked: pageState.retry()
        }
    }

    Label {
        objectName: "notFoundText"
        anchors.centerIn: parent
        visible: !pageState.isLoading && !pageState.hasError && !pageState.hasTransaction
        text: "Transaction not found."
        horizontalAlignment: Text.AlignHCenter
    }

    ScrollView {
        id: invoiceView
        objectName: "invoiceView"
        anchors.fill: parent
        visible: !pageState.isLoading && !pageState.hasError && pageState.hasTransaction
        contentWidth: availableWidth

        ColumnLayout {
            id: invoiceColumn
            width: invoiceView.availableWidth - 32
            x: 16
            spacing: 8

            Item { Layout.preferredHeight: 8 }
            Label {
                objectName: "invoiceTitle"
                text: pageState.invoiceTitle
                font.pixelSize: 24
                font.bold: true
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label { objectName: "dateText"; text: pageState.dateText }
            Label { objectName: "processedByText"; text: pageState.processedByText }

            ColumnLayout {
                objectName: "customerBlock"
                visible: pageState.hasCustomerBlock
                spacing: 4
                Layout.fillWidth: true
                Layout.topMargin: 8

                Label {
                    objectName: "customerName"
                    text: pageState.customerNameText
                    font.bold: true
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label { objectName: "customerEmail"; text: pageState.customerEmailText }
                Label { objectName: "customerPhone"; text: pageState.customerPhoneText }
            }

            MenuSeparator { Layout.fillWidth: true }
            Label {
                text: "Items Sold"
                font.pixelSize: 18
                font.bold: true
            }

            // The unit prices and the line totals stand in right-aligned
            // columns as wide as their widest amount.
            Label { id: amountSample; visible: false }
            FontMetrics { id: amountMetrics; font: amountSample.font }
            function widestAmount(key) {
                let widest = 0
                for (const line of pageState.lines)
                    widest = Math.max(widest, amountMetrics.advanceWidth(line[key]))
                return Math.ceil(widest)
            }
            readonly property real unitPriceWidth: widestAmount("unitPrice")
            readonly property real lineTotalWidth: widestAmount("lineTotal")

            Repeater {
                objectName: "lineRows"
                model: pageState.lines

                RowLayout {
                    id: lineRow
                    objectName: "lineRow"
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0

                    Label {
                        objectName: "lineDescription"
                        text: lineRow.modelData.description
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "lineUnitPrice"
                        text: lineRow.modelData.unitPrice
                        horizontalAlignment: Text.AlignRight
                        Layout.preferredWidth: Math.max(implicitWidth, invoiceColumn.unitPriceWidth) // qmllint disable unqualified
                    }
                    Item { Layout.preferredWidth: 16 }
                    Label {
                        objectName: "lineTotal"
                        text: lineRow.modelData.lineTotal
                        horizontalAlignment: Text.AlignRight
                        Layout.preferredWidth: Math.max(implicitWidth, invoiceColumn.lineTotalWidth) // qmllint disable unqualified
                    }
                }
            }

            MenuSeparator { Layout.fillWidth: true }

            component AmountRow: RowLayout {
                property string label
                property string amount
                property color amountColor: Material.foreground
                property bool bold: false
                property int pixelSize: 14
                Layout.fillWidth: true

                Label {
                    text: parent.label
                    font.bold: parent.bold
                    font.pixelSize: parent.pixelSize
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "amount"
                    text: parent.amount
                    color: parent.amountColor
                    font.bold: parent.bold
                    font.pixelSize: parent.pixelSize
                }
            }

            AmountRow { objectName: "subtotalRow"; label: "Subtotal:"; amount: pageState.subtotalText }
            AmountRow {
                objectName: "discountRow"
                label: "Discount:"
                amount: pageState.discountText
                amountColor: Theme.red
            }
            AmountRow {
                objectName: "totalPaidRow"
                label: "Total Paid:"
                amount: pageState.totalPaidText
                bold: true
                pixelSize: 18
                amountColor: Theme.primary
            }
            AmountRow { objectName: "amountTenderedRow"; label: "Amount Tendered:"; amount: pageState.amountTenderedText }
            AmountRow {
                objectName: "changeDueRow"
                label: "Change Due:"
                amount: pageState.changeDueText
                bold: true
                amountColor: Theme.green
            }

            Label {
                text: "Thank you for your business!"
                font.italic: true
                color: Theme.grey600
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 16
            }
        }
    }

    PrintShareSheet {}
}
