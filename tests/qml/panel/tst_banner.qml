import QtQuick
import QtTest
import Tidbin
import TidbinTest

// The result banner for each kind of outcome.
TestCase {
    id: testCase
    name: "CleanupBanner"
    when: windowShown
    visible: true
    width: 400
    height: 200

    Component {
        id: bannerComponent
        CleanupBanner {
            width: 360
        }
    }

    function test_variants_data() {
        return [
            { tag: "delete", result: Fixture.result(3, 1500000000, [], "delete"), ok: true,
              headline: "Freed " + Format.byteCount(1500000000), detail: "Deleted 3 node_modules.", failures: "" },
            { tag: "trash", result: Fixture.result(3, 1500000000, [], "trash"), ok: true,
              headline: "Moved 3 node_modules to the Trash", detail: "Empty the Trash to free " + Format.byteCount(1500000000) + ".", failures: "" },
            { tag: "partial", result: Fixture.result(2, 2000, ["api"], "delete"), ok: false,
              headline: "Freed " + Format.byteCount(2000), detail: "Deleted 2 node_modules.", failures: "Couldn’t delete: api" },
            { tag: "all failed", result: Fixture.result(0, 0, ["api", "web"], "trash"), ok: false,
              headline: "", detail: "", failures: "Couldn’t move to the Trash: api, web" },
        ]
    }
    function test_variants(data) {
        const banner = createTemporaryObject(bannerComponent, testCase, { result: data.result })
        verify(banner)
        compare(banner.ok, data.ok)
        const headline = findChild(banner, "headline")
        const detail = findChild(banner, "detail")
        const failures = findChild(banner, "failures")
        compare(headline.text, data.headline)
        compare(headline.visible, data.headline.length > 0)
        compare(headline.font.weight >= Font.DemiBold, true)
        compare(detail.text, data.detail)
        compare(failures.text, data.failures)
        compare(failures.visible, data.failures.length > 0)
        const icon = findChild(banner, "icon")
        compare(icon.symbol, data.ok ? "checkmark.circle.fill" : "exclamationmark.triangle.fill")
        compare(icon.valid, true)
        const tint = data.ok ? Tints.green(banner.palette.window) : Tints.orange(banner.palette.window)
        compare(Qt.colorEqual(icon.color, tint), true)
        compare(Qt.colorEqual(banner.color, Tints.faded(tint, 0.1)), true)
    }

    function test_manyNamesCutAfterTwoLines() {
        const names = []
        for (let i = 0; i < 40; ++i)
            names.push("project-number-" + i)
        const banner = createTemporaryObject(bannerComponent, testCase,
                                             { result: Fixture.result(0, 0, names, "delete") })
        const failures = findChild(banner, "failures")
        waitForRendering(banner)
        verify(failures.truncated)
        compare(failures.lineCount, 2)
    }
}
