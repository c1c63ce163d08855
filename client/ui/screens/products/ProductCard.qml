import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// One product of the catalogue list, drawn from the list model's roles. The
// card itself reacts to no tap; its edit and delete buttons report through
// editRequested() and deleteRequested().
Card {
    id: card

    required property int index
    required property var product
    required property string productId
    required property bool hasId
    required property string name
    required property string priceText
    required property var stock
    required property string sku
    required property string category
    required property string description
    required property bool hasExpiryDate
    required property string expiryDateText
    required property bool isExpired
    required property string primaryImageUrl
    // Stock at the low-stock mark: its line is red.
    property bool lowStock: false

    signal editRequested(var product)
    signal deleteRequested(string id, string name, bool hasId)

    objectName: "productCard_" + index
    // A card put aside for reuse (after a search, say) is not shown and not
    // read out until it is reused.
    property bool pooled: false
    ListView.onPooled: pooled = true
    ListView.onReused: pooled = false
    visible: !pooled
    Accessible.ignored: pooled
    Accessible.role: Accessible.ListItem
    Accessible.name: name + ", " + priceText + ", Stock: " + stock
    padding: 16

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            // Decoded off the UI thread at a bounded size; a picture that
            // cannot be loaded gives way to a broken-image icon.
            Item {
                objectName: "thumbnail"
                visible: card.primaryImageUrl.length > 0
                Layout.preferredWidth: 60
                Layout.preferredHeight: 60
                Layout.alignment: Qt.AlignTop

                Image {
                    id: thumbnail
                    objectName: "thumbnailImage"
                    anchors.fill: parent
                    source: card.primaryImageUrl
                    asynchronous: true
                    cache: true
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: 120
                    sourceSize.height: 120
                    visible: status === Image.Ready
                }
                // Rounds the picture's corners: a frame in the card's colour
                // whose inner edge is a rectangle with 8 px corners.
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -8
                    radius: 16
                    color: "transparent"
                    border.width: 8
                    border.color: Theme.surface
                    visible: thumbnail.status === Image.Ready
                }
                Icon {
                    objectName: "brokenImageIcon"
                    anchors.centerIn: parent
                    visible: thumbnail.status === Image.Error
                    name: "broken_image"
                    size: 60
                    color: Theme.grey
                }
            }

            Label {
                objectName: "nameText"
                text: card.name
                font.pixelSize: 18
                font.bold: true
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }

            IconButton {
                objectName: "editButton"
                Layout.alignment: Qt.AlignTop
                iconName: "edit"
                tooltip: "Edit Product"
                Material.foreground: Theme.blue
                onClicked: card.editRequested(card.product)
            }
            IconButton {
                objectName: "deleteButton"
                Layout.alignment: Qt.AlignTop
                iconName: "delete"
                tooltip: "Delete Product"
                Material.foreground: Theme.red
                onClicked: card.deleteRequested(card.productId, card.name, card.hasId)
            }
        }

        Label {
            objectName: "priceText"
            text: "Price: " + card.priceText
            color: Theme.green
            font.pixelSize: 15
        }
        Label {
            objectName: "stockText"
            text: "Stock: " + card.stock
            color: card.lowStock ? Theme.red : Theme.blueGrey
            font.pixelSize: 15
        }
        Label {
            objectName: "skuText"
            visible: card.sku.length > 0
            text: "SKU: " + card.sku
            color: Theme.grey600
        }
        Label {
            objectName: "categoryText"
            visible: card.category.length > 0
            text: "Category: " + card.category
            color: Theme.grey600
        }
        Label {
            objectName: "descriptionText"
            visible: card.description.length > 0
            text: "Description: " + card.description
            color: Theme.grey700
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "expiryText"
            visible: card.hasExpiryDate
            text: "Expiry Date: " + card.expiryDateText
            color: card.isExpired ? Theme.red : Theme.orange
        }
        Label {
            objectName: "idText"
            visible: card.hasId
            text: "ID: " + card.productId
            color: Theme.grey600
            font.pixelSize: 11
        }
    }
}
