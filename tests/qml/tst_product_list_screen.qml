import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The catalogue screen through its real QML, its real product state object
// and HTTP to the scripted server.
Item {
    id: root
    width: 800
    height: 700

    ScriptedServer { id: server }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    TransientMessageBar {}

    // What the user was told, in order (see told()).
    property var messages: []
    Connections {
        target: TransientMessages
        function onMessageShown(text) { root.messages = root.messages.concat([text]) }
    }

    Component {
        id: listScreen
        ProductListScreen {}
    }

    function product(id, fields) {
        const p = { _id: id, name: "Product " + id, price: 2.5, stock: 50, organizationId: "org-1" }
        for (const key in fields || {})
            p[key] = fields[key]
        return p
    }

    function pageOf(n, prefix) {
        const data = []
        for (let i = 1; i <= n; ++i)
            data.push(product(prefix + i))
        return { data: data }
    }

    function isoDaysFromNow(days) {
        const d = new Date()
        d.setDate(d.getDate() + days)
        return Qt.formatDateTime(d, "yyyy-MM-ddTHH:mm:ss.zzz")
    }

    TestCase {
        id: test
        name: "ProductListScreen"
        when: windowShown

        property var screen: null

        function init() {
            server.clear()
            TransientMessages.clear()
            root.messages = []
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            // Any listing after the scripted ones is an empty page.
            server.setDefault("GET", "/api/v1/products", 200, { data: [] })
        }

        function cleanup() {
            stack.clear()
            screen = null
            wait(50)
        }

        function listings() {
            return server.requests().filter(function (r) {
                return r.method === "GET" && r.path === "/api/v1/products"
            })
        }

        function openWith(firstPage) {
            server.reply("GET", "/api/v1/products", 200, firstPage)
            screen = stack.push(listScreen)
            tryCompare(test, "listingCount", 1)
            tryVerify(function () {
                return !screen.listState.productProvider.isLoading
            })
            return screen
        }
        readonly property int listingCount: {
            server.requestCount // re-evaluated on each request
            return listings().length
        }

        function card(row) {
            screen.listView.positionViewAtIndex(row, ListView.Beginning)
            let found = null
            tryVerify(function () {
                found = screen.listView.itemAtIndex(row)
                return found !== null
            })
            return found
        }

        // Clicks a card's delete button once no earlier dialog is left.
        // Every message given so far, the queued ones too.
        function told() {
            while (TransientMessages.showing)
                TransientMessages.dismissCurrent()
            return root.messages
        }

        function openDeleteDialog(row) {
            tryVerify(function () { return findChild(stack.Overlay.overlay, "deleteDialog") === null })
            mouseClick(findChild(card(row), "deleteButton"))
            let dialog = null
            tryVerify(function () {
                dialog = findChild(stack.Overlay.overlay, "deleteDialog")
                return dialog !== null && dialog.opened
            })
            return dialog
        }

        function typeInSearch(text) {
            const field = findChild(screen, "searchField")
            mouseClick(field.input)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function test_openingSendsFirstPageOnly() {
            openWith(pageOf(3, "p"))
            wait(900)
            compare(listingCount, 1)
            const request = listings()[0]
            compare(Object.keys(request.query), ["page", "limit"])
            compare(request.query.page, "1")
            compare(request.query.limit, "20")
            compare(screen.listView.count, 3)
        }

        // Loading, then the error block with Retry, then the empty sentence.
        function test_listAreaForms() {
            server.reply("GET", "/api/v1/products", 503, { message: "Down for upkeep" }, { hold: true })
            screen = stack.push(listScreen)
            verify(server.waitForRequests(1))
            const loading = findChild(screen, "listLoading")
            compare(loading.visible, true)
            server.releaseAll()
            const error = findChild(screen, "listError")
            tryCompare(error, "visible", true)
            compare(loading.visible, false)
            compare(findChild(screen, "listErrorText").text,
                    "Error: Failed to fetch products: Exception: Down for upkeep")

            mouseClick(findChild(screen, "retryButton"))
            tryCompare(test, "listingCount", 2)
            compare(Object.keys(listings()[1].query), ["page", "limit"])
            tryCompare(findChild(screen, "listEmpty"), "visible", true)
            compare(error.visible, false)
            compare(screen.listView.visible, false)
        }

        function test_twoQuickKeystrokesGiveOneSearch() {
            openWith(pageOf(3, "p"))
            typeInSearch("te")
            tryCompare(test, "listingCount", 2)
            wait(1000)
            compare(listingCount, 2)
            const request = listings()[1]
            compare(Object.keys(request.query), ["page", "limit", "search"])
            compare(request.query.search, "te")
        }

        function test_clearingTheFieldListsWithoutSearch() {
            openWith(pageOf(3, "p"))
            typeInSearch("x")
            tryCompare(test, "listingCount", 2)
            compare(listings()[1].query.search, "x")
            const clear = findChild(screen, "clearSearchButton")
            verify(clear.visible)
            mouseClick(clear)
            tryCompare(test, "listingCount", 3)
            wait(900)
            compare(listingCount, 3)
            compare(Object.keys(listings()[2].query), ["page", "limit"])
            verify(!clear.visible)
        }

        function test_chipSendsNothingUntilApplied() {
            openWith(pageOf(3, "p"))
            const chip = findChild(screen, "lowStockChip")
            verify(!chip.visible) // the section starts closed
            mouseClick(findChild(screen, "filtersHeader"))
            tryCompare(chip, "visible", true)
            mouseClick(chip)
            compare(screen.listState.lowStockSelected, true)
            wait(900)
            compare(listingCount, 1)

            mouseClick(findChild(screen, "applyFiltersButton"))
            tryCompare(test, "listingCount", 2)
            compare(Object.keys(listings()[1].query), ["page", "limit", "isLowStock"])
            compare(listings()[1].query.isLowStock, "true")
        }

        function test_scrollingToTheEndOfExactlyTwenty() {
            openWith(pageOf(20, "p"))
            compare(screen.listView.count, 20)
            screen.listView.positionViewAtEnd()
            tryCompare(test, "listingCount", 2)
            compare(listings()[1].query.page, "2")
            // The empty page ends the listing: no footer, no more requests.
            tryVerify(function () { return !screen.listState.productProvider.hasMore })
            compare(screen.listState.showsFooter, false)
            compare(findChild(screen.listView, "footerIndicator").visible, false)
            screen.listView.positionViewAtBeginning()
            screen.listView.positionViewAtEnd()
            wait(300)
            compare(listingCount, 2)
            compare(screen.listView.count, 20)
        }

        function test_cardLines() {
            openWith({ data: [
                product("low", { stock: 10, sku: "T-1", category: "Tea", description: "Loose",
                                 expiryDate: isoDaysFromNow(-1) }),
                product("ok", { stock: 11, sku: "", expiryDate: isoDaysFromNow(30),
                                images: [{ url: server.baseUrl + "/img/missing.png", isPrimary: true }] }),
                { name: "No id", price: 1234.5, stock: 0, organizationId: "org-1",
                  images: [{ url: "http://x/a.png", isPrimary: false }] }
            ] })
            const red = Qt.color("#f44336")

            const low = card(0)
            compare(findChild(low, "stockText").text, "Stock: 10")
            compare(findChild(low, "stockText").color, red)
            compare(findChild(low, "skuText").text, "SKU: T-1")
            compare(findChild(low, "categoryText").text, "Category: Tea")
            compare(findChild(low, "descriptionText").text, "Description: Loose")
            compare(findChild(low, "expiryText").color, red)
            compare(findChild(low, "idText").text, "ID: low")
            compare(findChild(low, "thumbnail").visible, false)

            const ok = card(1)
            compare(findChild(ok, "stockText").color, Qt.color("#607d8b"))
            compare(findChild(ok, "skuText").visible, false)
            compare(findChild(ok, "categoryText").visible, false)
            compare(findChild(ok, "expiryText").color, Qt.color("#ff9800"))
            // A picture that cannot be loaded gives way to the broken-image icon.
            compare(findChild(ok, "thumbnail").visible, true)
            tryCompare(findChild(ok, "brokenImageIcon"), "visible", true)

            const noId = card(2)
            compare(findChild(noId, "priceText").text, "Price: $1,234.50")
            compare(findChild(noId, "idText").visible, false)
            compare(findChild(noId, "expiryText").visible, false)
            compare(findChild(noId, "thumbnail").visible, false) // no primary picture
        }

        function test_deleteDialog() {
            openWith({ data: [ product("p1", { name: "Green Tea" }), { name: "Ghost", price: 1, stock: 1,
                                                                      organizationId: "org-1" } ] })
            // Cancel sends nothing.
            let dialog = openDeleteDialog(0)
            compare(dialog.title, "Delete Product")
            compare(findChild(dialog, "deleteQuestion").text,
                    "Are you sure you want to delete \"Green Tea\"? This action cannot be undone.")
            mouseClick(findChild(dialog, "cancelDeleteButton"))
            tryVerify(function () { return findChild(stack.Overlay.overlay, "deleteDialog") === null })
            wait(200)
            compare(server.requests().filter(function (r) { return r.method === "DELETE" }).length, 0)

            // A refused delete keeps the card and repeats the state's prefix.
            server.reply("DELETE", "/api/v1/products/p1", 500, { message: "Locked" })
            dialog = openDeleteDialog(0)
            mouseClick(findChild(dialog, "confirmDeleteButton"))
            tryVerify(function () { return told().length === 1 })
            compare(told()[0],
                    "Failed to delete product: Failed to delete product: Exception: Locked")
            compare(screen.listView.count, 2)

            // Confirmed: deleted and reported.
            server.reply("DELETE", "/api/v1/products/p1", 200, {})
            dialog = openDeleteDialog(0)
            mouseClick(findChild(dialog, "confirmDeleteButton"))
            tryCompare(screen.listView, "count", 1)
            tryVerify(function () { return told().length === 2 })
            compare(told()[1], "Product \"Green Tea\" deleted successfully!")

            // A product without an id: no question, no request.
            tryVerify(function () { return findChild(stack.Overlay.overlay, "deleteDialog") === null })
            mouseClick(findChild(card(0), "deleteButton"))
            wait(200)
            compare(findChild(stack.Overlay.overlay, "deleteDialog"), null)
            compare(told()[2],
                    "Failed to delete product: Product ID is required for delete.")
            compare(server.requests().filter(function (r) { return r.method === "DELETE" }).length, 2)
        }

        function test_sheetClosedWithoutSavingReloads() {
            openWith(pageOf(3, "p"))
            mouseClick(findChild(screen, "addProductButton"))
            tryVerify(function () { return screen.editorSheet !== null && screen.editorSheet.opened })
            const form = findChild(screen.editorSheet.contentItemHost, "addProductScreen")
            compare(findChild(form, "title").text, "Add New Product")
            compare(findChild(form, "saveLabel").text, "Add Product")
            mouseClick(findChild(form, "closeButton"))
            tryCompare(test, "listingCount", 2)
            compare(Object.keys(listings()[1].query), ["page", "limit"])
            compare(screen.editorSheet, null)
        }

        // The editor in its sheet: the card's product in the fields, a change
        // typed in is sent, and saving closes the sheet and reloads.
        function test_editFromCard() {
            openWith({ data: [ product("p1", { name: "Green Tea", price: 10, stock: 4 }) ] })
            mouseClick(findChild(card(0), "editButton"))
            tryVerify(function () { return screen.editorSheet !== null && screen.editorSheet.opened })
            const form = findChild(screen.editorSheet.contentItemHost, "addProductScreen")
            compare(findChild(form, "title").text, "Edit Product")
            compare(findChild(form, "saveLabel").text, "Save Changes")
            compare(findChild(form, "nameField").text, "Green Tea")
            const price = findChild(form, "priceField")
            compare(price.text, "10.0")

            price.input.selectAll()
            mouseClick(price.input)
            price.input.selectAll()
            keyClick(Qt.Key_Backspace)
            keyClick("1"); keyClick("2"); keyClick("."); keyClick("5")
            compare(form.formState.price, "12.5")

            server.reply("PUT", "/api/v1/products/p1", 200,
                         { data: product("p1", { name: "Green Tea", price: 12.5, stock: 4 }) })
            form.contentY = form.contentHeight - form.height // the button into view
            const save = findChild(form, "saveButton")
            waitForRendering(form)
            mouseClick(save)
            tryCompare(test, "listingCount", 2)
            const put = server.requests().filter(function (r) { return r.method === "PUT" })
            compare(put.length, 1)
            compare(JSON.parse(put[0].body).price, 12.5)
            compare(JSON.parse(put[0].body)._id, "p1")
            tryVerify(function () { return screen.editorSheet === null })
            compare(told()[0], "Product updated successfully!")
        }
            // The read-only expiry field opens the picker; the day picked
        // becomes the field's text, and Cancel changes nothing.
        function test_expiryDateFromThePicker() {
            openWith(pageOf(1, "p"))
            mouseClick(findChild(screen, "addProductButton"))
            tryVerify(function () { return screen.editorSheet !== null && screen.editorSheet.opened })
            const form = findChild(screen.editorSheet.contentItemHost, "addProductScreen")
            form.contentY = form.contentHeight - form.height
            waitForRendering(form)

            mouseClick(findChild(form, "expiryDateButton"))
            let picker = null
            tryVerify(function () { picker = findChild(stack.Overlay.overlay, "expiryDatePicker"); return picker && picker.opened })
            mouseClick(findChild(picker, "pickerCancelButton"))
            tryVerify(function () { return findChild(stack.Overlay.overlay, "expiryDatePicker") === null })
            compare(form.formState.expiryDate, "")

            mouseClick(findChild(form, "expiryDateField").input)
            tryVerify(function () { picker = findChild(stack.Overlay.overlay, "expiryDatePicker"); return picker && picker.opened })
            mouseClick(findChild(picker, "nextMonthButton"))
            const y = picker.shownYear, m = picker.shownMonth + 1
            mouseClick(findChild(findChild(picker, "monthGrid"), "day_" + y + "_" + m + "_15"))
            mouseClick(findChild(picker, "pickerOkButton"))
            tryCompare(form.formState, "expiryDate", y + "-" + (m < 10 ? "0" + m : m) + "-15")
            compare(findChild(form, "expiryDateField").text, form.formState.expiryDate)
        }
    }
}
