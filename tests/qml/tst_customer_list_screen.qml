import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The customer list screen through its real QML, its real customer state
// object and HTTP to the scripted server; the editor opened in its sheet.
Item {
    id: root
    width: 800
    height: 700

    ScriptedServer { id: server }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    TransientMessageBar { id: messageBar }

    // What the user was told, in order, with the look of each message.
    property var told: []
    Connections {
        target: TransientMessages
        function onMessageShown(text, look) {
            root.told = root.told.concat([{ text: text, look: look }])
        }
    }

    Component {
        id: listScreen
        CustomerListScreen {}
    }

    function customer(id, fields) {
        const c = { _id: id, organizationId: "org-1", name: "Customer " + id }
        for (const key in fields || {})
            c[key] = fields[key]
        return c
    }

    TestCase {
        id: test
        name: "CustomerListScreen"
        when: windowShown

        property var screen: null

        readonly property int loadCount: {
            server.requestCount // re-evaluated on each request
            return requestsOf("GET", "/api/v1/customers").length
        }

        function init() {
            server.clear()
            TransientMessages.clear()
            root.told = []
            // The bar of an earlier message is gone before anything is tapped.
            tryVerify(function () { return !messageBar.visible })
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            // Any load after the scripted ones finds no customers.
            server.setDefault("GET", "/api/v1/customers", 200, { data: [] })
        }

        function cleanup() {
            stack.clear()
            screen = null
            wait(50)
        }

        function requestsOf(method, path) {
            return server.requests().filter(function (r) {
                return r.method === method && (path === undefined || r.path === path)
            })
        }

        function provider() {
            return screen.listState.customerProvider
        }

        function openWith(status, body) {
            server.reply("GET", "/api/v1/customers", status, body)
            screen = stack.push(listScreen)
            tryCompare(test, "loadCount", 1)
            tryVerify(function () { return !provider().isLoading })
            return screen
        }

        function shown(name) {
            const item = findChild(screen, name)
            verify(item !== null, name)
            return item.visible
        }

        function card(row) {
            screen.listView.positionViewAtIndex(row, ListView.Beginning)
            let found = null
            tryVerify(function () {
                found = findChild(screen.listView, "customerCard_" + row)
                return found !== null
            })
            return found
        }

        function openDialog(row) {
            mouseClick(findChild(card(row), "deleteButton"))
            let dialog = null
            tryVerify(function () {
                dialog = findChild(stack.Overlay.overlay, "deleteDialog")
                return dialog !== null && dialog.opened
            })
            return dialog
        }

        function openSheet(button) {
            mouseClick(button)
            tryVerify(function () { return screen.editorSheet !== null && screen.editorSheet.opened })
            return findChild(screen.editorSheet.contentItemHost, "addCustomerScreen")
        }

        function type(field, text) {
            mouseClick(field.input)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        // The cards in the back end's order, each with only the lines that
        // have a value.
        function test_loadShowsCards() {
            openWith(200, { data: [
                customer("c1", { name: "Ann Lee", email: "ann@shop.lk", phone: "071", address: "Kandy" }),
                customer("c2", { name: "Bo", email: "", phone: null }),
                { organizationId: "org-1", name: "No id" }
            ] })
            compare(findChild(screen, "appBarTitle").text, "Customer Management")
            verify(shown("customerList"))
            verify(!shown("listLoading"))
            compare(screen.listView.count, 3)

            const full = card(0)
            compare(findChild(full, "nameText").text, "Ann Lee")
            compare(findChild(full, "emailText").text, "Email: ann@shop.lk")
            compare(findChild(full, "phoneText").text, "Phone: 071")
            compare(findChild(full, "addressText").text, "Address: Kandy")
            compare(findChild(full, "idText").text, "ID: c1")
            verify(findChild(full, "idText").visible)

            const sparse = card(1)
            compare(findChild(sparse, "emailText").visible, false)
            compare(findChild(sparse, "phoneText").visible, false)
            compare(findChild(sparse, "addressText").visible, false)
            verify(findChild(sparse, "idText").visible)

            compare(findChild(card(2), "idText").visible, false)
            // A customer without an id cannot be deleted: no dialog.
            mouseClick(findChild(card(2), "deleteButton"))
            wait(200)
            compare(findChild(stack.Overlay.overlay, "deleteDialog"), null)
        }

        function test_errorViewAndRetry() {
            openWith(500, { message: "Database down" })
            verify(shown("listError"))
            verify(!shown("customerList"))
            compare(findChild(screen, "listErrorText").text,
                    "Error: Failed to load customers: Exception: Database down")

            server.reply("GET", "/api/v1/customers", 200, { data: [ customer("c1") ] })
            mouseClick(findChild(screen, "retryButton"))
            tryCompare(test, "loadCount", 2)
            tryVerify(function () { return shown("customerList") })
            verify(!shown("listError"))
            compare(screen.listView.count, 1)

            // The refresh action loads again.
            mouseClick(findChild(screen, "refreshButton"))
            tryCompare(test, "loadCount", 3)
            tryVerify(function () { return shown("listEmpty") })
        }

        function test_emptyList() {
            openWith(200, { data: [] })
            verify(shown("listEmpty"))
            verify(!shown("customerList"))
            compare(findChild(screen, "listEmptyText").text, "No customers found. Add some!")
        }

        // Cancel sends nothing; "Delete" removes the last customer and leaves
        // the empty text, with the message in the default look.
        function test_deletingTheLastCustomer() {
            openWith(200, { data: [ customer("c1", { name: "Ann Lee" }) ] })
            let dialog = openDialog(0)
            compare(dialog.title, "Delete Customer")
            compare(findChild(dialog, "deleteQuestion").text,
                    "Are you sure you want to delete \"Ann Lee\"? This action cannot be undone.")
            mouseClick(findChild(dialog, "cancelDeleteButton"))
            tryVerify(function () { return findChild(stack.Overlay.overlay, "deleteDialog") === null })
            wait(200)
            compare(requestsOf("DELETE").length, 0)

            server.reply("DELETE", "/api/v1/customers/c1", 200, { message: "Deleted" })
            dialog = openDialog(0)
            mouseClick(findChild(dialog, "confirmDeleteButton"))
            tryVerify(function () { return root.told.length === 1 })
            compare(root.told[0].text, "Customer \"Ann Lee\" deleted successfully!")
            compare(root.told[0].look, TransientMessages.Default)
            compare(requestsOf("DELETE")[0].path, "/api/v1/customers/c1")
            tryVerify(function () { return shown("listEmpty") })
            compare(loadCount, 1) // the list in memory, not reloaded
        }

        // A refused delete: the prefix twice in the message, the error view
        // in the body, the customer kept for "Retry".
        function test_refusedDelete() {
            openWith(200, { data: [ customer("c1", { name: "Ann Lee" }) ] })
            server.reply("DELETE", "/api/v1/customers/c1", 409, { message: "Customer has sales" })
            mouseClick(findChild(openDialog(0), "confirmDeleteButton"))
            tryVerify(function () { return root.told.length === 1 })
            compare(root.told[0].text,
                    "Failed to delete customer: Failed to delete customer: Exception: Customer has sales")
            compare(root.told[0].look, TransientMessages.Default)
            verify(shown("listError"))
            compare(findChild(screen, "listErrorText").text,
                    "Error: Failed to delete customer: Exception: Customer has sales")
            compare(provider().customers.count, 1)

            tryVerify(function () { return findChild(stack.Overlay.overlay, "deleteDialog") === null })
            server.reply("GET", "/api/v1/customers", 200, { data: [ customer("c1", { name: "Ann Lee" }) ] })
            mouseClick(findChild(screen, "retryButton"))
            tryVerify(function () { return shown("customerList") })
            compare(screen.listView.count, 1)
        }

        // Dismissed by a tap outside, with nothing saved: still reloaded.
        function test_dismissingTheSheetReloads() {
            openWith(200, { data: [ customer("c1") ] })
            const form = openSheet(findChild(screen, "addCustomerButton"))
            compare(findChild(form, "title").text, "Add New Customer")
            compare(findChild(form, "saveLabel").text, "Add Customer")
            compare(findChild(form, "saveIcon").name, "add")
            mouseClick(root, root.width / 2, 10)
            tryVerify(function () { return screen.editorSheet === null })
            tryCompare(test, "loadCount", 2)
            compare(requestsOf("POST").length, 0)
            compare(root.told.length, 0)
        }

        // Added through the sheet: sent, reported in green, closed, reloaded.
        function test_addThroughTheSheet() {
            openWith(200, { data: [] })
            const form = openSheet(findChild(screen, "addCustomerButton"))
            mouseClick(findChild(form, "saveButton"))
            compare(findChild(findChild(form, "nameField"), "fieldError").text, "Name cannot be empty")
            compare(requestsOf("POST").length, 0)

            type(findChild(form, "nameField"), "  Cy ")
            server.reply("POST", "/api/v1/customers", 201, { data: customer("c9", { name: "Cy" }) })
            server.reply("GET", "/api/v1/customers", 200, { data: [ customer("c9", { name: "Cy" }) ] })
            mouseClick(findChild(form, "saveButton"))
            tryVerify(function () { return screen.editorSheet === null })
            compare(JSON.parse(requestsOf("POST")[0].body).name, "Cy")
            compare(root.told[0].text, "Customer added successfully!")
            tryCompare(test, "loadCount", 2)
            tryVerify(function () { return shown("customerList") })
            compare(findChild(card(0), "nameText").text, "Cy")
        }

        // Edit from a card: the fields filled, a refusal keeps the sheet open
        // with both texts, then a save goes to the customer's path.
        function test_editFromCard() {
            openWith(200, { data: [ customer("c1", { name: "Ann", email: "ann@shop.lk" }) ] })
            const form = openSheet(findChild(card(0), "editButton"))
            compare(findChild(form, "title").text, "Edit Customer")
            compare(findChild(form, "saveLabel").text, "Save Changes")
            compare(findChild(form, "saveIcon").name, "save")
            compare(findChild(form, "nameField").text, "Ann")
            compare(findChild(form, "emailField").text, "ann@shop.lk")

            server.reply("PUT", "/api/v1/customers/c1", 400, { message: "Name taken" })
            mouseClick(findChild(form, "saveButton"))
            tryVerify(function () { return root.told.length === 1 })
            compare(root.told[0].text,
                    "Operation failed: Failed to update customer: Exception: Name taken")
            compare(root.told[0].look, TransientMessages.Failure)
            verify(screen.editorSheet !== null)
            const errorLine = findChild(form, "errorLine")
            verify(errorLine.visible)
            compare(errorLine.text, "Failed to update customer: Exception: Name taken")
            verify(findChild(form, "saveButton").enabled)

            server.reply("PUT", "/api/v1/customers/c1", 200, { data: customer("c1", { name: "Ann" }) })
            mouseClick(findChild(form, "saveButton"))
            tryVerify(function () { return screen.editorSheet === null })
            const puts = requestsOf("PUT")
            compare(puts.length, 2)
            compare(puts[1].path, "/api/v1/customers/c1")
            compare(JSON.parse(puts[1].body).organizationId, "")
            tryCompare(test, "loadCount", 2)
        }

        // While the state object is loading, the editor's button is disabled
        // and shows its progress indicator.
        function test_buttonDisabledWhileLoading() {
            openWith(200, { data: [ customer("c1") ] })
            const form = openSheet(findChild(screen, "addCustomerButton"))
            server.reply("GET", "/api/v1/customers", 200, { data: [] }, { hold: true })
            screen.listState.fetchCustomers()
            tryVerify(function () { return provider().isLoading })
            const button = findChild(form, "saveButton")
            compare(button.enabled, false)
            const progress = findChild(form, "saveProgress")
            verify(progress.visible)
            compare(findChild(form, "saveIcon").visible, false)
            tryCompare(server, "heldCount", 1)
            verify(server.release())
            tryVerify(function () { return button.enabled })
            mouseClick(findChild(form, "closeButton"))
            tryVerify(function () { return screen.editorSheet === null })
        }

        // A very long name is cut on one line; both buttons stay inside the card.
        function test_longNameKeepsButtonsVisible() {
            openWith(200, { data: [ customer("c1", { name: "Kumarasinghe ".repeat(40) + "End" }) ] })
            const c = card(0)
            const name = findChild(c, "nameText")
            verify(name.truncated)
            compare(name.lineCount, 1)
            const edit = findChild(c, "editButton")
            const del = findChild(c, "deleteButton")
            for (const button of [edit, del]) {
                verify(button.visible)
                verify(button.width > 0)
                const at = button.mapToItem(c, 0, 0)
                verify(at.x >= 0, "button starts inside the card")
                verify(at.x + button.width <= c.width, "button ends inside the card")
                verify(at.x >= name.mapToItem(c, 0, 0).x + name.width, "button right of the name")
            }
            verify(edit.mapToItem(c, 0, 0).x + edit.width <= del.mapToItem(c, 0, 0).x)
        }
    }
}
