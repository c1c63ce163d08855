import QtQuick
import QtTest
import Kelmora
import Kelmora.Test

// The app's state as screens see it: the registry's objects, bindings that
// follow a replaced object, and the session's calls for screens.
TestCase {
    id: testCase
    name: "AppState"

    ScriptedServer { id: server }

    // Stands for a screen that watches the product state object.
    Item {
        id: screen
        property var products: Registry.productProvider
        property int redraws: 0
        onProductsChanged: redraws++
    }

    function init() {
        server.clear()
    }

    function test_bindingsFollowReplacedObjects() {
        verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
        compare(Registry.authProvider.isAuth, true)
        compare(Registry.authProvider.organizationId, "org-1")
        const first = Registry.productProvider
        verify(first !== null)
        compare(screen.products, first)
        const redraws = screen.redraws

        Registry.authProvider.startLogout()
        compare(Registry.authProvider.isAuth, false)
        compare(Registry.authProvider.userId, null)
        verify(Registry.productProvider !== first)
        compare(screen.products, Registry.productProvider)
        verify(screen.redraws > redraws)
    }

    function test_loginFromUiGivesTheErrorText() {
        TestApp.start(server.baseUrl + "/api/v1")
        server.reply("POST", "/api/v1/auth/login", 401, {message: "Account locked"})
        server.reply("POST", "/api/v1/auth/login", 200,
                     {token: "t", userId: "u-5", organizationId: "o-5", expiresIn: 600})
        let results = []
        Registry.authProvider.loginFromUi("alice", "secret1").then(function (text) { results.push(text) })
        tryCompare(results, "length", 1)
        compare(results[0], "Exception: Account locked")
        Registry.authProvider.loginFromUi("alice", "secret1").then(function (text) { results.push(text) })
        tryCompare(results, "length", 2)
        compare(results[1], "")
        compare(Registry.authProvider.isAuth, true)
        compare(Registry.authProvider.userId, "u-5")
    }
}
