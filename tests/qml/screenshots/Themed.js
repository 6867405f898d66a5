// Gives `item` (and so everything made under it) the application's palette, as a desktop
// theme would hand it to the whole application.
function apply(item, fixture) {
    const roles = ["window", "windowText", "base", "alternateBase", "text", "button", "buttonText",
                   "brightText", "highlight", "highlightedText", "toolTipBase", "toolTipText",
                   "light", "midlight", "mid", "dark", "shadow", "placeholderText"]
    for (const role of roles) {
        item.palette[role] = fixture.paletteColor(role)
        item.palette.disabled[role] = fixture.paletteColor(role, true)
    }
}
