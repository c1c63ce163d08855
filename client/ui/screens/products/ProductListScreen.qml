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

// The catalogue screen "Product Inventory": search, filters, the products
// page by page as cards, and the editor in a bottom sheet. Pushed without
// arguments:
//   Navigator.push("qrc:/Kelmora/ui/screens/products/ProductListScreen.qml")
Page {
    id: screen
    objectName: "productListScreen"

    readonly property alias listState: listState
    readonly property alias listView: productList
    // The open editor sheet and delete dialog, if any.
    property var editorSheet: null
    property var deleteConfirmation: null

    // A sheet or dialog of this screen does not outlive it.
    Component.onDestruction: {
        if (deleteConfirmation)
            deleteConfirmation.destroy()
        if (editorSheet)
            editorSheet.destroy()
    }

    ProductListScreenState {
        id: listState
        productProvider: Registry.productProvider

        onAddEditSheetRequested: function (product) { screen.openEditor(product) }
        onDeleteConfirmationRequested: function (id, name) {
            screen.deleteConfirmation = Navigator.openDialog(deleteDialog, { productId: id, productName: name })
        }
    }

    function openEditor(product) {
        const sheet = Navigator.openBottomSheet(addProductScreen,
                                                product === undefined ? {} : { product: product })
        if (!sheet)
            return
        sheet.fullHeight = true
        editorSheet = sheet
        sheet.finished.connect(function () {
            if (!screen)
                return // the screen has gone
            if (screen.editorSheet === sheet)
                screen.editorSheet = null
            listState._onEditorSheetClosed()
        })
    }

    // The first listing starts once the screen's first frame is on screen.
    FirstFrame {
        onDrawn: listState.opened()
    }

    Component {
        id: addProductScreen
        AddProductScreen {}
    }

    Component {
        id: deleteDialog
        Dialog {
            id: dialog
            objectName: "deleteDialog"
            // Takes the keys while open: Escape closes it.
            focus: true

            property string productId
            property string productName

            modal: true
            anchors.centerIn: parent
            width: Math.min(420, parent ? parent.width - 32 : 420)
            title: "Delete Product"

            Label {
                objectName: "deleteQuestion"
                width: parent.width
                text: screen.listState.deleteQuestion(dialog.productName) // qmllint disable unqualified
                wrapMode: Text.Wrap
            }

            footer: DialogButtonBox {
                Button {
                    objectName: "cancelDeleteButton"
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    text: "Cancel"
                    flat: true
                    // The role enum comes from a type Qt 6.4 does not describe to qmllint.
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
                }
                RaisedButton {
                    objectName: "confirmDeleteButton"
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    text: "Delete"
                    Material.background: Theme.red
                    Material.foreground: Theme.white
                    // The role enum comes from a type Qt 6.4 does not describe to qmllint.
                    DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
                }
            }

            // The dialog closes first, then the deletion runs.
            onAccepted: screen.listState._deleteConfirmed(dialog.productId, dialog.productName) // qmllint disable unqualified
        }
    }

    header: AppBar {
        title: "Product Inventory"
        leadingIcon: screen.StackView.index > 0 ? "arrow_back" : ""
        leadingTooltip: "Back"
        onLeadingClicked: Navigator.pop()

        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            tooltip: "Refresh Products"
            onClicked: listState._applyFiltersAndSearch()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        FormTextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            label: "Search Products"
            hint: "Name, SKU, Category..."
            leadingIcon: "search"
            text: listState.searchText
            onTextChanged: listState.searchText = text

            Connections {
                target: searchField.input
                function onCursorPositionChanged() { listState._onSearchChanged() }
                function onSelectedTextChanged() { listState._onSearchChanged() }
            }
            Binding {
                target: searchField.input
                property: "rightPadding"
                value: 48
            }
            ToolButton {
                objectName: "clearSearchButton"
                Accessible.onPressAction: if (enabled) clicked()
                parent: searchField.input
                visible: searchField.text.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                contentItem: Icon { name: "clear"; color: Material.foreground; opacity: 0.7 }
                Accessible.name: "Clear search"
                onClicked: searchField.text = ""
            }
        }

        // The collapsible "Filters" section, closed at first.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            ItemDelegate {
                id: filtersHeader
                objectName: "filtersHeader"
                Accessible.name: "Filters"
                property bool expanded: false
                Accessible.onPressAction: if (enabled) clicked()
                Layout.fillWidth: true
                onClicked: expanded = !expanded
                contentItem: RowLayout {
                    Label {
                        text: "Filters"
                        font.pixelSize: 16
                        Layout.fillWidth: true
                    }
                    Icon {
                        name: filtersHeader.expanded ? "expand_less" : "expand_more"
                        color: Material.foreground
                    }
                }
            }

            Flow {
                objectName: "filtersContent"
                visible: filtersHeader.expanded
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 8
                spacing: 8

                FilterChip {
                    objectName: "lowStockChip"
                    text: "Low Stock"
                    checked: listState.lowStockSelected
                    onToggled: listState.lowStockSelected = checked
                }
                FilterChip {
                    objectName: "expiredChip"
                    text: "Expired"
                    checked: listState.expiredSelected
                    onToggled: listState.expiredSelected = checked
                }
                RaisedButton {
                    objectName: "applyFiltersButton"
                    Accessible.name: "Apply Filters"
                    Accessible.onPressAction: if (enabled) clicked()
                    highlighted: true
                    onClicked: listState._applyFiltersAndSearch()
                    contentItem: RowLayout {
                        spacing: 6
                        Icon { name: "filter_list"; color: Theme.white; size: 18 }
                        Label { text: "Apply Filters"; color: Theme.white }
                    }
                }
            }
        }

        // The list area: the first of the four forms that applies.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "listLoading"
                anchors.centerIn: parent
                visible: listState.listForm === ProductListScreenState.Loading
                running: visible
            }

            ColumnLayout {
                objectName: "listError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                visible: listState.listForm === ProductListScreenState.Error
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
                    Accessible.name: "Retry"
                    Accessible.onPressAction: if (enabled) clicked()
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: listState._applyFiltersAndSearch()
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
                visible: listState.listForm === ProductListScreenState.Empty
                spacing: 12

                Icon {
                    name: "inventory_2"
                    size: 60
                    color: Theme.grey
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "No products found. Try adjusting search/filters."
                    color: Theme.grey
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }
            }

            // Cards are made only for the rows in view and reused as the
            // list scrolls; an appended page keeps the scroll position.
            ListView {
                id: productList
                objectName: "productList"
                anchors.fill: parent
                visible: listState.listForm === ProductListScreenState.List
                clip: true
                spacing: 10
                reuseItems: true
                bottomMargin: 88 // room above the floating button
                model: listState.productProvider ? listState.productProvider.products : null
                ScrollBar.vertical: ScrollBar {}

                delegate: ProductCard {
                    width: ListView.view ? ListView.view.width : 0
                    lowStock: screen.listState.isLowStock(stock) // qmllint disable unqualified
                    onEditRequested: function (product) { listState._showAddEditProductSheet(product) }
                    onDeleteRequested: function (id, name, hasId) { listState._confirmDeleteProduct(id, name, hasId) }
                }

                footer: Item {
                    width: ListView.view ? ListView.view.width : 0
                    height: screen.listState.showsFooter ? 64 : 0 // qmllint disable unqualified
                    BusyIndicator {
                        objectName: "footerIndicator"
                        anchors.centerIn: parent
                        visible: screen.listState.showsFooter // qmllint disable unqualified
                        running: visible
                    }
                }

                onContentYChanged: listState._onScroll(contentY - originY,
                                                       contentHeight + topMargin + bottomMargin - height)
            }
        }
    }

    RoundButton {
        objectName: "addProductButton"
        Accessible.onPressAction: if (enabled) clicked()
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 56
        height: 56
        radius: Theme.floatingButtonRadius
        highlighted: true
        Material.accent: Theme.primary
        Material.elevation: 6
        contentItem: Icon { name: "add"; color: Theme.onPrimary }
        Accessible.name: "Add New Product"
        ToolTip.text: "Add New Product"
        ToolTip.visible: hovered
        ToolTip.delay: 500
        onClicked: listState._showAddEditProductSheet()
    }
}
