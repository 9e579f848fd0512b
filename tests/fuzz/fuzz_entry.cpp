// The text entry's editing on arbitrary key, mouse and text sequences. No display: with an
// empty style set there is no font, and every width is 8 pixels per byte.
#include "tests/fuzz/fuzz_support.h"
#include "toolkit/render/color.h"
#include "toolkit/render/style.h"
#include "toolkit/widgets/entry.h"

#include <X11/keysym.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int max_steps = 200;

// Half of the key steps draw from this list, because a random 32-bit keysym would hardly ever hit
// a key the entry acts on.
constexpr KeySym keys[] = {XK_Return, XK_KP_Enter, XK_BackSpace, XK_Delete, XK_Left,
                           XK_Right,  XK_Home,     XK_End,       XK_Up,     XK_Down,
                           XK_a,      XK_5,        XK_plus,      XK_space,  XK_Tab};

bool navigation_key(KeySym k) {
    return k == XK_Left || k == XK_Right || k == XK_Home || k == XK_End;
}

// Says which invariants hold at the moment. The owner may legally leave the entry in a state that
// breaks them, so check() tests each group only while its flag is set.
struct Tracked {
    bool positions_known = true; // cursor and anchor are known to lie within the text
    bool scroll_known = false;   // the caret was last scrolled into view
    bool filtered = false;       // the text went through the input filters only
};

// Runs after creation and after each step, so a failure points at the step just made. Only
// scroll_x >= 0 is demanded whatever the flags say.
void check(Entry& e, const Tracked& t) {
    const int length = static_cast<int>(e.text.size());
    if (t.positions_known) {
        FUZZ_CHECK(e.cursor >= 0 && e.cursor <= length);
        FUZZ_CHECK(e.anchor >= 0 && e.anchor <= length);
    }
    FUZZ_CHECK(e.scroll_x >= 0);
    if (t.scroll_known) {
        const int cx = entry_prefix_width(e, e.cursor);
        const ModernStyle& modern = widget_modern(e);
        const int pad = modern_active(modern) ? text_padding(modern, 0) : 8;
        const int inner = e.x2 - e.x1 - 2 * pad;
        // The caret must lie within the visible width. With x1 = 10, x2 = 110 and pad 8, inner is
        // 84, so a caret at 120 pixels allows a scroll_x from 36 to 120. In a box narrower than
        // its padding inner is negative, and scroll_x must then equal cx.
        FUZZ_CHECK(e.scroll_x <= cx && cx - e.scroll_x <= std::max(inner, 0));
    }
    if (t.filtered) {
        // A max_length of 0 means no limit, so the length is not tested then.
        if (e.max_length > 0) FUZZ_CHECK(length <= e.max_length);
        for (char c : e.text) {
            if (e.digits_only) FUZZ_CHECK(c >= '0' && c <= '9');
            if (e.case_mode == CaseMode::upper) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
            if (e.case_mode == CaseMode::lower) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("SLATEUI_ROUNDED");
    return 0;
}

// Builds one entry, sets its options straight on the fields, then plays up to max_steps random
// operations against it. The same bytes give the same sequence, so a crash can be replayed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static StyleSet styles; // no styles: no font
    // The style set is static and shared by all runs, so it is reset here before the input picks
    // its flag.
    styles.modern = ModernStyle{};
    styles.modern.modern = in.ConsumeBool();
    Entry e;
    const int x = in.ConsumeIntegralInRange(-50, 2000);
    const int y = in.ConsumeIntegralInRange(-50, 1000);
    const int width = in.ConsumeIntegralInRange(0, 800);
    const int height = in.ConsumeIntegralInRange(0, 120);
    create_entry(e, nullptr, 0, 0, nullptr, &styles, x, y, width, height);
    // Only one value in eight turns this off, so most inputs get as far as editing. The same holds
    // for sensitive.
    e.editable = in.ConsumeIntegralInRange(0, 7) != 0;
    e.sensitive = in.ConsumeIntegralInRange(0, 7) != 0;
    e.focused = in.ConsumeBool();
    e.password = in.ConsumeBool();
    e.reveal = in.ConsumeBool();
    e.digits_only = in.ConsumeBool();
    e.select_all_on_focus = in.ConsumeBool();
    e.alignment = EntryAlignment(in.ConsumeIntegralInRange(-1, 3));
    e.case_mode = CaseMode(in.ConsumeIntegralInRange(-1, 3));
    e.max_length = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 24) : 0;
    int changes = 0;
    e.on_change = [&changes] { ++changes; };
    e.on_activate = [] {};

    // filtered starts out false because create_entry ran before digits_only, case_mode and
    // max_length were set, so the starting text owes them nothing.
    Tracked t;
    check(e, t);
    // Longer sequences find nothing new and slow every run down.
    for (int step = 0; step < max_steps && in.remaining_bytes() > 0; ++step) {
        const int changes_before = changes;
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const KeySym keysym =
                in.ConsumeBool() ? in.PickValueInArray(keys) : in.ConsumeIntegral<uint32_t>();
            const std::string typed = in.ConsumeRandomLengthString(8);
            // Read before the call, since the key may change the entry's state. Only a focused and
            // sensitive entry is expected to bring cursor and anchor back into the text.
            const bool will_clamp = e.focused && e.sensitive;
            const bool consumed = entry_key(e, keysym, typed);
            if (will_clamp) t.positions_known = true;
            if (consumed && navigation_key(keysym)) {
                // Scrolling to the caret says something only if the caret lies within the text, so
                // this flag follows positions_known.
                t.scroll_known = t.positions_known;
                FUZZ_CHECK(changes == changes_before); // moving the caret is no edit
                FUZZ_CHECK(e.cursor == e.anchor);
            }
            if (!consumed) FUZZ_CHECK(changes == changes_before);
            break;
        }
        case 4:
            entry_set_text(e, in.ConsumeRandomLengthString(64));
            // The one place that sets filtered. Later keys leave it set, so typed text is held to
            // the same digit, case and length rules.
            t.positions_known = t.scroll_known = t.filtered = true;
            FUZZ_CHECK(e.cursor == static_cast<int>(e.text.size()) && e.anchor == e.cursor);
            break;
        case 5: {
            // The margins let presses miss the box. FuzzedDataProvider aborts when the minimum
            // exceeds the maximum, so x1 must not pass x2 by more than 40.
            const int px = in.ConsumeIntegralInRange(e.x1 - 20, e.x2 + 20);
            const int py = in.ConsumeIntegralInRange(e.y1 - 5, e.y2 + 5);
            if (entry_press(e, px, py, in.ConsumeIntegralInRange(1, 5)))
                t.positions_known = t.scroll_known = true;
            break;
        }
        case 6:
            if (e.mouse_selecting) {
                // X11 pointer coordinates are signed 16-bit numbers, so this covers their whole
                // range, far outside the box too.
                entry_drag(e, in.ConsumeIntegralInRange(-32768, 32767));
                t.positions_known = t.scroll_known = true;
            }
            break;
        case 7:
            entry_release(e);
            FUZZ_CHECK(!e.mouse_selecting);
            break;
        case 8: // the owner replaces the text behind the entry's back
            e.text = in.ConsumeRandomLengthString(32);
            // With the cursor at 10 and a new text of 3 bytes, the cursor is out of range until
            // the entry next corrects it, so these checks pause.
            t.positions_known = t.scroll_known = t.filtered = false;
            break;
        case 9:
            e.focused = true;
            break;
        }
        check(e, t);
    }
    return 0;
}
