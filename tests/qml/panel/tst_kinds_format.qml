import QtQuick
import QtTest
import Tidbin

// The shared texts the views call for kinds beyond node_modules, through the Format
// singleton as QML sees it: the node_modules texts unchanged, folders otherwise.
TestCase {
    name: "KindsFormat"

    function test_texts_data() {
        return [
            { tag: "looking", text: Format.lookingFor(), expected: "Looking for node_modules…" },
            { tag: "looking, folders", text: Format.lookingFor(false), expected: "Looking for rebuildable folders…" },
            { tag: "count", text: Format.countText(3), expected: "in 3 node_modules" },
            { tag: "count, folders", text: Format.countText(3, false), expected: "in 3 folders" },
            { tag: "in folders", text: Format.inFolders(2300000000, 31, false), expected: "2.3 GB in 31 folders" },
            { tag: "nothing", text: Format.nothingIn("~/code", true), expected: "No node_modules in ~/code." },
            { tag: "title", text: Format.confirmTitle(3, true, "", "", false), expected: "Move 3 folders to the Trash?" },
            { tag: "title, one", text: Format.confirmTitle(1, false, "api", "target", false), expected: "Delete api’s target?" },
            { tag: "detail", text: Format.confirmDetail(["npm install", "cargo build"], 2), expected: "npm install and cargo build bring them back." },
            { tag: "explanation", text: Format.confirmExplanation(0, false, ["npm install"], 1), expected: "This frees Zero KB right away. Your code isn’t touched; npm install brings it back." },
            { tag: "action", text: Format.removeAction("node_modules", true), expected: "Move node_modules to Trash…" },
        ]
    }
    function test_texts(data) {
        compare(data.text, data.expected)
    }
}
