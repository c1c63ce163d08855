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

// The new-sale screen: the product picker on the left (three fifths), the
// cart with the payment block on the right (two fifths, light grey). The
// behaviour lives in SalesScreenState; this file is layout, texts and
// bindings.
//
// Pushed without arguments: Navigator.push("qrc:/Kelmora/ui/screens/sales/SalesScreen.qml")
// The state objects are the registry's unless given.
Page {
    id: screen
    objectName: "salesScreen"

    property ProductProvider productProvider: Registry.productProvider
    property CustomerProvider customerProvider: Registry.customerProvider
    property SalesProvider salesProvider: Registry.salesProvider
    property AuthProvider authProvider: Registry.authProvider
    readonly property alias screenState: salesState

    readonly property string invoicePageUrl: "qrc:/Kelmora/ui/screens/invoice/InvoicePage.qml"

    SalesScreenState {
        id: salesState
        productProvider: screen.productProvider
        customerProvider: screen.customerProvider
        salesProvider: screen.salesProvider
        authProvider: screen.authProvider

        onCustomerSheetRequested: Navigator.openBottomSheet(customerSheetComponent, {
            screenState: salesState,
            customerProvider: screen.customerProvider
        })
        onConfirmationRequested: Navigator.openDialog(confirmDialogComponent, {
            screenState: salesState,
            figures: salesState.confirmationFigures()
        })
        onInvoiceRequested: function (transactionId) {
            Navigator.push(screen.invoicePageUrl, { transactionId: transactionId })
        }
    }

    // The loads start once the first frame is on screen.
    FirstFrame {
        onDrawn: salesState.opened()
    }
    StackView.onRemoved: salesState.close()
    Component.onDestruction: salesState.close()

    // Barcode scans, wherever the focus is, while this screen is on top.
    SaleScanner {
        id: scanner
        objectName: "saleScanner"
        screenState: salesState
    }
    ScanDetector {
        id: scanDetector
        objectName: "scanDetector"
        active: screen.StackView.view ? screen.StackView.status === StackView.Active : screen.visible
        onScanned: function (code) { scanner.scan(code) }
    }

    // Keys: Ctrl+F or F2 to the search, Ctrl+Delete clears the cart (asked
    // first). Shortcuts of a screen under a modal dialog or sheet do not fire.
    Shortcut {
        objectName: "searchShortcut"
        sequences: ["Ctrl+F", "F2"]
        enabled: scanDetector.active
        onActivated: {
            searchField.forceFieldFocus()
            searchField.input.selectAll()
        }
    }
    Shortcut {
        objectName: "clearCartShortcut"
        sequence: "Ctrl+Del"
        enabled: scanDetector.active
        onActivated: Navigator.openDialog(clearCartDialogComponent, {})
    }
    Component {
        id: clearCartDialogComponent
        ConfirmDialog {
            objectName: "clearCartDialog"
            title: "Clear Cart"
            text: "Remove every line, the customer, the discount and the amount tendered?"
            confirmText: "Clear Cart"
            confirmColor: Theme.error
            confirmTextColor: Theme.onPrimary
            onConfirmed: salesState._clearCart() // qmllint disable unqualified
        }
    }

    Component {
        id: customerSheetComponent
        SalesCustomerSheet {}
    }
    Component {
        id: confirmDialogComponent
        ConfirmSaleDialog {}
    }

    header: AppBar {
        title: "New Sale"
        leadingIcon: screen.StackView.index > 0 ? "arrow_back" : ""
        leadingTooltip: "Back"
        onLeadingClicked: Navigator.pop()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // ---- products ----
        ColumnLayout {
            objectName: "productPanel"
            Layout.preferredWidth: screen.width * 3 / 5
            Layout.maximumWidth: screen.width * 3 / 5
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 12

            FormTextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                label: "Search Products"
                leadingIcon: "search"
                text: salesState.searchInput
                onTextEdited: salesState.searchInput = text
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                readonly property bool loading: screen.productProvider ? screen.productProvider.isLoading : false
                readonly property string errorText: screen.productProvider ? screen.productProvider.errorMessage : ""
                readonly property int count: screen.productProvider ? screen.productProvider.products.count : 0

                BusyIndicator {
                    objectName: "productsLoading"
                    anchors.centerIn: parent
                    visible: parent.loading
                    running: visible
                }
                Label {
                    objectName: "productsError"
                    anchors.centerIn: parent
                    width: parent.width
                    visible: !parent.loading && parent.errorText.length > 0
                    text: "Error loading products: " + parent.errorText
                    color: Theme.red
                    wrapMode: Label.WordWrap
                    horizontalAlignment: Label.AlignHCenter
                }
                Label {
                    objectName: "noProducts"
                    anchors.centerIn: parent
                    visible: !parent.loading && parent.errorText.length === 0 && parent.count === 0
                    text: "No products found."
                }
                ListView {
                    id: productList
                    objectName: "productList"
                    anchors.fill: parent
                    visible: !parent.loading && parent.errorText.length === 0 && parent.count > 0
                    clip: true
                    spacing: 8
                    // One stop of the Tab order: the arrows pick a product,
                    // Enter or Space adds it.
                    activeFocusOnTab: true
                    keyNavigationWraps: false
                    Keys.onReturnPressed: salesState._addProductToCart(currentIndex)
                    Keys.onEnterPressed: salesState._addProductToCart(currentIndex)
                    Keys.onSpacePressed: salesState._addProductToCart(currentIndex)
                    Accessible.role: Accessible.List
                    Accessible.name: "Products"
                    model: screen.productProvider ? screen.productProvider.products : null
                    delegate: SalesProductCard {
                        required property int index
                        required name
                        required priceText
                        required description
                        required stock
                        required property string primaryImageUrl
                        objectName: "productCard"
                        width: ListView.view.width
                        imageUrl: primaryImageUrl
                        highlighted: ListView.isCurrentItem && productList.activeFocus // qmllint disable unqualified
                        onAddRequested: salesState._addProductToCart(index) // qmllint disable unqualified
                    }
                }
            }
        }

        // ---- cart and payment ----
        Rectangle {
            objectName: "cartPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.grey200

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8

                Label {
                    text: "Sales Cart"
                    font.pixelSize: 20
                    font.bold: true
                }
                WaitingSalesBar { Layout.fillWidth: true }
                MenuSeparator { Layout.fillWidth: true; padding: 0 }

                ItemDelegate {
                    objectName: "customerRow"
                    Layout.fillWidth: true
                    padding: 4
                    Accessible.name: salesState.hasCustomer ? "Customer: " + salesState.customerName : "Select Customer"
                    Accessible.onPressAction: clicked()
                    onClicked: salesState._showCustomerSelectionSheet()
                    contentItem: RowLayout {
                        spacing: 12
                        Icon { name: "person"; color: Theme.grey700 }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                objectName: "customerTitle"
                                Layout.fillWidth: true
                                text: salesState.hasCustomer ? salesState.customerName : "Select Customer"
                                font.pixelSize: 16
                                elide: Label.ElideRight
                            }
                            Label {
                                objectName: "customerSubtitle"
                                visible: salesState.hasCustomer
                                text: salesState.customerSubtitle
                                color: Theme.grey700
                                font.pixelSize: 13
                            }
                        }
                        ToolButton {
                            objectName: "chooseCustomerButton"
                            contentItem: Icon { name: "edit"; color: Theme.blue }
                            Accessible.name: "Select Customer"
                            Accessible.onPressAction: clicked()
                            onClicked: salesState._showCustomerSelectionSheet()
                        }
                        ToolButton {
                            objectName: "clearCustomerButton"
                            visible: salesState.hasCustomer
                            contentItem: Icon { name: "clear"; color: Theme.red }
                            Accessible.name: "Clear customer"
                            Accessible.onPressAction: clicked()
                            onClicked: salesState._clearSelectedCustomer()
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 80

                    Label {
                        objectName: "emptyCart"
                        anchors.centerIn: parent
                        visible: salesState.cartIsEmpty
                        text: "Cart is empty. Add products from the left."
                        color: Theme.grey600
                    }
                    ListView {
                        id: cartList
                        objectName: "cartList"
                        anchors.fill: parent
                        visible: !salesState.cartIsEmpty
                        clip: true
                        spacing: 4
                        // One stop of the Tab order: the arrows pick a line,
                        // + and - change its quantity, Delete removes it.
                        activeFocusOnTab: true
                        Keys.onPressed: function (event) {
                            const line = currentItem
                            if (!line)
                                return
                            if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal)
                                line.increaseRequested()
                            else if (event.key === Qt.Key_Minus)
                                line.decreaseRequested()
                            else if (event.key === Qt.Key_Delete && event.modifiers === Qt.NoModifier)
                                line.deleteRequested()
                            else
                                return
                            event.accepted = true
                        }
                        Accessible.role: Accessible.List
                        Accessible.name: "Sales Cart"
                        model: salesState.cart
                        delegate: SalesCartEntry {
                            required property int lineKey
                            required quantity
                            required name
                            required property string priceAtSaleText
                            objectName: "cartEntry"
                            width: ListView.view.width
                            priceText: priceAtSaleText
                            highlighted: ListView.isCurrentItem && cartList.activeFocus // qmllint disable unqualified
                            onDecreaseRequested: salesState._updateCartItemQuantity(lineKey, quantity - 1) // qmllint disable unqualified
                            onIncreaseRequested: salesState._updateCartItemQuantity(lineKey, quantity + 1) // qmllint disable unqualified
                            onDeleteRequested: salesState._removeCartItem(lineKey) // qmllint disable unqualified
                        }
                    }
                }

                MenuSeparator { Layout.fillWidth: true; padding: 0 }

                FormTextField {
                    objectName: "discountField"
                    Layout.fillWidth: true
                    label: "Discount ($)"
                    hint: "0.00"
                    leadingIcon: "discount"
                    inputMethodHints: InputHints.decimal
                    text: salesState.discountInput
                    onTextEdited: salesState.discountInput = text
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    rowSpacing: 2
                    Label { text: "Subtotal:"; Layout.fillWidth: true }
                    Label {
                        objectName: "subtotalText"
                        Layout.alignment: Qt.AlignRight
                        text: salesState.subtotalText
                    }
                    Label { text: "Discount:" }
                    Label {
                        objectName: "discountText"
                        Layout.alignment: Qt.AlignRight
                        text: salesState.discountText
                        color: Theme.red
                    }
                    MenuSeparator { Layout.columnSpan: 2; Layout.fillWidth: true; padding: 0 }
                    Label { text: "Total Due:"; font.pixelSize: 20; font.bold: true }
                    Label {
                        objectName: "totalDueText"
                        Layout.alignment: Qt.AlignRight
                        text: salesState.totalAmountDueText
                        font.pixelSize: 20
                        font.bold: true
                        color: Theme.primary
                    }
                }

                FormTextField {
                    objectName: "amountTenderedField"
                    Layout.fillWidth: true
                    label: "Amount Tendered ($)"
                    hint: "0.00"
                    leadingIcon: "attach_money"
                    inputMethodHints: InputHints.decimal
                    text: salesState.amountTenderedInput
                    onTextEdited: salesState.amountTenderedInput = text
                    onAccepted: salesState._processSale()
                }

                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Change:"; font.bold: true; Layout.fillWidth: true }
                    Label {
                        objectName: "changeText"
                        text: salesState.changeAmountText
                        font.bold: true
                        color: Theme.green
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    RaisedButton {
                        objectName: "clearCartButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Material.background: Theme.darkRed
                        Material.foreground: Theme.white
                        contentItem: RowLayout {
                            spacing: 6
                            Item { Layout.fillWidth: true }
                            Icon { name: "clear"; size: 18; color: Theme.white }
                            Label { text: "Clear Cart"; color: Theme.white; font.bold: true }
                            Item { Layout.fillWidth: true }
                        }
                        Accessible.name: "Clear Cart"
                        Accessible.onPressAction: clicked()
                        onClicked: salesState._clearCart()
                    }
                    RaisedButton {
                        id: processButton
                        objectName: "processButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        enabled: !salesState.isProcessing
                        Material.background: Theme.primary
                        Material.foreground: Theme.white
                        readonly property string label: salesState.isRecording ? "Processing..." : "Process Sale"
                        contentItem: RowLayout {
                            spacing: 6
                            Item { Layout.fillWidth: true }
                            BusyIndicator {
                                objectName: "processingIndicator"
                                visible: salesState.isRecording
                                running: visible
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                                Material.accent: Theme.white
                            }
                            Icon {
                                visible: !salesState.isRecording
                                name: "check"
                                size: 18
                                color: Theme.white
                            }
                            Label {
                                objectName: "processLabel"
                                text: processButton.label
                                color: Theme.white
                                font.bold: true
                            }
                            Item { Layout.fillWidth: true }
                        }
                        Accessible.name: label
                        Accessible.onPressAction: if (enabled) clicked()
                        onClicked: salesState._processSale()
                    }
                }
            }
        }
    }
}
