import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// One sale of the history, drawn from the sales list model's roles; the
// customer's name comes from the loaded customers through the screen state.
// A tap anywhere on the card opens the sale's invoice.
ItemDelegate {
    id: card

    required property int index
    // The role "id" cannot be a property name in QML: read through the model.
    required property var model
    readonly property string transactionId: model.id
    required property bool hasId
    required property string customerId
    required property bool hasCustomerId
    required property string dateText
    required property double totalAmount
    required property string formattedTotalAmount
    required property string paymentMethod
    required property double discount
    required property string formattedDiscount
    property TransactionListScreenState screenState

    objectName: "transactionCard_" + index
    Accessible.name: "Sale on " + dateText + ", " + formattedTotalAmount + ", Payment Method: " + paymentMethod
    Accessible.onPressAction: if (enabled) clicked()
    padding: 16
    background: CardBackground {
        color: card.down ? Qt.darker(Theme.surface, 1.05) : Theme.surface
    }
    onClicked: if (screenState) screenState.openTransaction(transactionId, hasId)

    contentItem: ColumnLayout {
        spacing: 4

        Label {
            objectName: "idText"
            text: card.screenState ? card.screenState.idLine(card.transactionId, card.hasId) : ""
            font.pixelSize: 12
            color: Theme.grey600
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                objectName: "dateText"
                text: "Sale on " + card.dateText
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.minimumWidth: 0
            }
            Label {
                objectName: "amountText"
                text: card.formattedTotalAmount
                font.pixelSize: 18
                font.bold: true
                color: Theme.primary
            }
        }
        Label {
            objectName: "customerText"
            text: {
                if (!card.screenState)
                    return ""
                // revision: read again when the customers arrive
                return "Customer: " + (card.screenState.revision >= 0
                                       ? card.screenState.customerLabel(card.customerId, card.hasCustomerId) : "")
            }
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "paymentText"
            text: "Payment Method: " + card.paymentMethod
            color: Theme.grey700
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "discountText"
            visible: card.discount > 0
            text: "Discount: " + card.formattedDiscount
            color: Theme.red
            Layout.fillWidth: true
        }
        Label {
            objectName: "detailsHint"
            text: "Tap for details"
            font.pixelSize: 12
            font.italic: true
            color: Theme.blue
            Layout.alignment: Qt.AlignRight
        }
    }
}
