import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// One loaded sale on the analytics screen, drawn from the sales list model's
// roles; a tap asks for the sale's invoice through openRequested().
ItemDelegate {
    id: card

    required property int index
    // The role "id" cannot be a property name in QML: read through the model.
    required property var model
    readonly property string transactionId: model.id
    required property bool hasId
    required property string dateTimeText
    required property string customerName
    required property int itemCount
    required property string formattedTotalAmount

    property AnalyticsDashboardScreenState screenState

    Accessible.onPressAction: if (enabled) clicked()
    signal openRequested(string transactionId, bool hasId)

    objectName: "saleCard_" + index
    topInset: 8
    bottomInset: 8
    topPadding: 16
    bottomPadding: 16
    leftPadding: 16
    rightPadding: 16
    background: CardBackground {
        elevation: 2
        color: card.down ? Qt.darker(Theme.surface, 1.05) : Theme.surface
    }
    onClicked: openRequested(transactionId, hasId)
    Accessible.name: "Sale ID: " + (hasId ? transactionId : "N/A") + ", Date: " + dateTimeText + ", "
                     + formattedTotalAmount + ", Items: " + itemCount

    contentItem: RowLayout {
        spacing: 12

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            Label {
                objectName: "saleTitle"
                text: "Sale ID: " + (card.hasId ? card.transactionId : "N/A")
                font.pixelSize: 16
                font.weight: Font.Medium
                wrapMode: Text.WrapAnywhere
                Layout.fillWidth: true
            }
            Label {
                objectName: "saleDate"
                text: "Date: " + card.dateTimeText
                color: Theme.grey700
                Layout.fillWidth: true
            }
            Label {
                objectName: "saleCustomer"
                text: card.screenState ? card.screenState.customerLine(card.customerName) : ""
                color: Theme.grey700
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "saleItems"
                text: "Items: " + card.itemCount
                color: Theme.grey700
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "saleAmount"
            text: card.formattedTotalAmount
            font.pixelSize: 16
            font.bold: true
        }
    }
}
