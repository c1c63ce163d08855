import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// One product of the new-sale screen's picker: picture, texts and "Add".
// Tapping anywhere on the card adds one unit, as the button does.
ItemDelegate {
    id: card

    property string name
    property string priceText
    property string description
    property int stock
    property string imageUrl
    readonly property color stockColor: card.stock <= 4 ? Theme.red : Theme.grey600

    signal addRequested()

    padding: 12
    // The list is the keyboard's stop (arrows, Enter); a click leaves the
    // focus where it was (the search field, say).
    focusPolicy: Qt.NoFocus
    onClicked: card.addRequested()
    Accessible.name: card.name + ", " + card.priceText + ", Stock: " + card.stock
    Accessible.onPressAction: card.addRequested()

    background: CardBackground {
        color: card.down ? Qt.darker(Theme.surface, 1.05) : Theme.surface
        border.color: Theme.primary
        border.width: card.highlighted ? 2 : 0
    }

    contentItem: RowLayout {
        spacing: 12

        ProductPicture {
            objectName: "productPicture"
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            imageUrl: card.imageUrl
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                objectName: "productName"
                Layout.fillWidth: true
                text: card.name
                font.bold: true
                font.pixelSize: 16
                elide: Label.ElideRight
            }
            Label {
                objectName: "productPrice"
                text: card.priceText
                color: Theme.primary
                font.pixelSize: 14
            }
            Label {
                objectName: "productDescription"
                Layout.fillWidth: true
                visible: card.description.length > 0
                text: card.description
                wrapMode: Label.WordWrap
                maximumLineCount: 2
                elide: Label.ElideRight
                color: Theme.grey700
                font.pixelSize: 13
            }
            RowLayout {
                spacing: 4
                Icon {
                    name: "inventory"
                    size: 16
                    color: card.stockColor
                }
                Label {
                    objectName: "productStock"
                    text: "Stock: " + card.stock
                    color: card.stockColor
                    font.pixelSize: 13
                }
            }
        }

        RaisedButton {
            objectName: "addButton"
            text: "Add"
            icon.source: ""
            highlighted: true
            Material.background: Theme.primary
            Material.foreground: Theme.onPrimary
            leftPadding: 12
            focusPolicy: Qt.NoFocus
            Accessible.name: "Add " + card.name + " to the cart"
            Accessible.onPressAction: card.addRequested()
            contentItem: RowLayout {
                spacing: 4
                Icon { name: "add_shopping_cart"; size: 18; color: Theme.onPrimary }
                Label { text: "Add"; color: Theme.onPrimary; font.bold: true }
            }
            onClicked: card.addRequested()
        }
    }

    // The picture, or an icon while there is none (or it failed to load).
    component ProductPicture: Rectangle {
        id: frame
        property string imageUrl
        radius: 8
        color: Theme.grey300
        clip: true

        Image {
            id: picture
            objectName: "productImage"
            anchors.fill: parent
            source: frame.imageUrl
            visible: frame.imageUrl.length > 0 && status === Image.Ready
            asynchronous: true
            sourceSize.width: 128
            sourceSize.height: 128
            fillMode: Image.PreserveAspectCrop
        }
        Icon {
            objectName: "pictureIcon"
            anchors.centerIn: parent
            visible: !picture.visible
            name: frame.imageUrl.length > 0 && picture.status === Image.Error ? "broken_image" : "image"
            size: 32
            color: Theme.grey
        }
    }
}
