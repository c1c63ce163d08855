import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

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

    header: ToolBar {
        Material.foreground: Theme.onPrimary
        implicitHeight: 56
        background: Rectangle { color: Theme.primary }

        RowLayout {
            anchors.fill: parent
            spacing: 0

            ToolButton {
                objectName: "backButton"
                Accessible.onPressAction: if (enabled) clicked()
                visible: page.StackView.index > 0
                contentItem: Icon { name: "arrow_back"; color: Theme.onPrimary }
                Accessible.name: "Back"
                onClicked: Navigator.pop()
            }
            Label {
                objectName: "appBarTitle"
                text: "Invoice Details"
                color: Theme.onPrimary
                font.pixelSize: 20
                elide: Label.ElideRight
                Layout.fillWidth: true
                Layout.leftMargin: 16
            }
            ToolButton {
                objectName: "printButton"
                Accessible.onPressAction: if (enabled) clicked()
                visible: pageState.canPrint
                contentItem: Icon { name: "print"; color: Theme.onPrimary }
                Accessible.name: "Print/Share Invoice"
                ToolTip.text: "Print/Share Invoice"
                ToolTip.visible: hovered
                onClicked: pageState.printInvoice()
            }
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
            color: Theme.error
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "errorText"
            text: pageState.errorMessage
            color: Theme.error
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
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
                    objectName: "lineRow"
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0

                    Label {
                        objectName: "lineDescription"
                        text: modelData.description
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "lineUnitPrice"
                        text: modelData.unitPrice
                        horizontalAlignment: Text.AlignRight
                        Layout.preferredWidth: Math.max(implicitWidth, invoiceColumn.unitPriceWidth)
                    }
                    Item { Layout.preferredWidth: 16 }
                    Label {
                        objectName: "lineTotal"
                        text: modelData.lineTotal
                        horizontalAlignment: Text.AlignRight
                        Layout.preferredWidth: Math.max(implicitWidth, invoiceColumn.lineTotalWidth)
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
                amountColor: Theme.error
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
                amountColor: Material.color(Material.Green)
            }

            Label {
                text: "Thank you for your business!"
                font.italic: true
                color: Material.color(Material.Grey, Material.Shade600)
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 16
            }
        }
    }

    PrintShareSheet {}
}
