/*
 * Asks the X server about windows and acts as a second X client. The window queries use Qt's own
 * connection: Get fetches a property as raw bytes, and Decode or the calling function interprets
 * them. They block for the server's reply and give an empty or zero result if there is no
 * connection or no reply. Focus_Holder and Selection_Reader each open a separate connection, so
 * the server treats them as other programs. A paste takes a Request, then repeated calls of
 * Answered until it returns true, then Text.
 */
#include "tools/harness/X11_Window.h"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11 {

namespace {

xcb_connection_t* Connection()
{
    // The interface is null when Qt runs on another platform, such as offscreen; callers then see
    // a null connection.
    auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

Display* Xlib_Display()
{
    auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->display() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    if (!c)
        return XCB_ATOM_NONE;
    // Each xcb request returns a cookie, and the reply call waits for its answer. The reply is
    // allocated with malloc, hence std::free. The 0 lets the server create a name it does not know
    // yet.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr), &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_atom_t Atom(const char* name) { return Atom(Connection(), name); }

QByteArray Atom_Name(xcb_atom_t atom)
{
    xcb_connection_t* c = Connection();
    if (!c || atom == XCB_ATOM_NONE)
        return {};
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> r(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr), &std::free);
    if (!r)
        return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    return QByteArray(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
}

// A property as the server returned it. `format` is the item width in bits (8, 16 or 32), and
// `type` stays XCB_ATOM_NONE when the property is absent or could not be read.
struct Raw_Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    int format = 0;
    QByteArray bytes;
};

// With `remove`, the property goes once read, as a selection's requestor
// is to delete it.
Raw_Property Get(xcb_connection_t* c, WId window, xcb_atom_t property, bool remove = false)
{
    Raw_Property out;
    if (!c || property == XCB_ATOM_NONE)
        return out;
    // Large enough for any icon set a window carries.
    const uint32_t max_words = 16u << 20;
    // The limit counts four-byte words, so 16 << 20 allows 64 MiB. With `remove`, the server
    // deletes the property only if the reply reached its end.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
        xcb_get_property_reply(c,
            xcb_get_property(c, remove, static_cast<xcb_window_t>(window), property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             max_words),
            nullptr),
        &std::free);
    if (!r)
        return out;
    out.type = r->type;
    out.format = r->format;
    // The value length is in bytes already, whatever the format.
    out.bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                           xcb_get_property_value_length(r.get()));
    return out;
}

Raw_Property Get(WId window, xcb_atom_t property) { return Get(Connection(), window, property); }

Text_Property Decode(const Raw_Property& p)
{
    Text_Property out;
    out.type = Atom_Name(p.type);
    if (p.type == XCB_ATOM_NONE)
        return out;
    if (out.type == "UTF8_STRING") {
        out.text = QString::fromUtf8(p.bytes);
    } else if (p.type == XCB_ATOM_STRING) {
        out.text = QString::fromLatin1(p.bytes);
    } else if (Display* d = Xlib_Display()) {
        // Other encodings, such as COMPOUND_TEXT, are left to Xlib. The text property only borrows
        // the bytes of `p`, so it must not be freed.
        XTextProperty tp;
        tp.value = reinterpret_cast<unsigned char*>(const_cast<char*>(p.bytes.constData()));
        tp.encoding = p.type;
        tp.format = p.format;
        tp.nitems = static_cast<unsigned long>(p.bytes.size());
        char** list = nullptr;
        int count = 0;
        // A negative result is an error, while a positive one counts characters that could not be
        // converted; that text is still used.
        if (Xutf8TextPropertyToTextList(d, &tp, &list, &count) >= Success && list) {
            // The list has one entry for each zero-separated part, and they are joined without a
            // separator.
            for (int i = 0; i < count; ++i)
                out.text += QString::fromUtf8(list[i]);
            XFreeStringList(list);
        }
    }
    return out;
}

} // namespace

Text_Property Net_Wm_Name(WId window) { return Decode(Get(window, Atom("_NET_WM_NAME"))); }

Text_Property Wm_Name(WId window) { return Decode(Get(window, XCB_ATOM_WM_NAME)); }

std::optional<Size_Hints> Wm_Normal_Hints(WId window)
{
    const Raw_Property p = Get(window, XCB_ATOM_WM_NORMAL_HINTS);
    // flags, x, y, width, height, min w/h, max w/h, ... as 32-bit fields
    if (p.format != 32 || p.bytes.size() < 9 * 4)
        return std::nullopt;
    const auto* v = reinterpret_cast<const uint32_t*>(p.bytes.constData());
    Size_Hints h;
    // The flags tell whether the sizes below mean anything; without the flag, `min` or `max` holds
    // whatever the property contained.
    h.has_min = v[0] & PMinSize;
    h.has_max = v[0] & PMaxSize;
    h.min = QSize(static_cast<int>(v[5]), static_cast<int>(v[6]));
    h.max = QSize(static_cast<int>(v[7]), static_cast<int>(v[8]));
    return h;
}

QSize Geometry(WId window)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return {};
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> r(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_drawable_t>(window)), nullptr), &std::free);
    return r ? QSize(r->width, r->height) : QSize();
}

QList<QSize> Net_Wm_Icon_Sizes(WId window)
{
    QList<QSize> sizes;
    const Raw_Property p = Get(window, Atom("_NET_WM_ICON"));
    if (p.format != 32)
        return sizes;
    // xcb hands 32-bit items as uint32_t in the client's byte order.
    const auto* v = reinterpret_cast<const uint32_t*>(p.bytes.constData());
    const qsizetype n = p.bytes.size() / 4;
    // Each image is a width, a height and then width * height pixels, one word each. A 16x16 image
    // takes 2 + 256 words, so the next one starts at index 258.
    for (qsizetype i = 0; i + 2 <= n;) {
        const uint64_t w = v[i], h = v[i + 1];
        // The product is formed in 64 bits so that it cannot wrap. An image that claims more
        // pixels than remain ends the list, and the sizes found before it are kept.
        if (w == 0 || h == 0 || w * h > static_cast<uint64_t>(n - i - 2))
            break;
        sizes.append(QSize(static_cast<int>(w), static_cast<int>(h)));
        i += 2 + static_cast<qsizetype>(w * h);
    }
    return sizes;
}

WId Input_Focus()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return 0;
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> r(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    return r ? static_cast<WId>(r->focus) : 0;
}

WId Wm_Transient_For(WId window)
{
    const Raw_Property p = Get(window, XCB_ATOM_WM_TRANSIENT_FOR);
    if (p.type != XCB_ATOM_WINDOW || p.format != 32 || p.bytes.size() < 4)
        return 0;
    uint32_t owner = 0;
    std::memcpy(&owner, p.bytes.constData(), sizeof owner);
    return owner;
}

Focus_Holder::Focus_Holder()
{
    // xcb_connect returns an object even when it fails, so the error check is needed here and the
    // destructor disconnects in either case.
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 700, 600, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_flush(c_);
}

Focus_Holder::~Focus_Holder()
{
    if (window_ && !xcb_connection_has_error(c_))
        xcb_destroy_window(c_, window_);
    xcb_disconnect(c_);
}

bool Focus_Holder::Connected() const { return !xcb_connection_has_error(c_) && window_ != 0; }

void Focus_Holder::Take_Focus()
{
    if (!Connected())
        return;
    // An X server handles one client's requests in order, so the reply awaited below shows that
    // the map request was handled.
    xcb_map_window(c_, window_);
    // The focus may be set only on a viewable window: wait for the map.
    xcb_get_geometry_reply_t* sync = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr);
    std::free(sync);
    // If this window goes away, the focus reverts to the pointer root.
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    xcb_flush(c_);
}

Selection_Reader::Selection_Reader()
{
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    // Never mapped: it only receives the converted text.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    property_ = Atom(c_, "KELMORA_PASTE");
    // Connected() also tests this atom, so it stays false if the lookup failed.
    utf8_ = Atom(c_, "UTF8_STRING");
}

Selection_Reader::~Selection_Reader()
{
    if (window_ && !xcb_connection_has_error(c_))
        xcb_destroy_window(c_, window_);
    xcb_disconnect(c_);
}

bool Selection_Reader::Connected() const { return !xcb_connection_has_error(c_) && utf8_ != XCB_ATOM_NONE; }

void Selection_Reader::Request(const char* selection)
{
    // The old answer is dropped before the connection check, so a failed request cannot leave
    // earlier text behind.
    text_.reset();
    waiting_ = false;
    if (!Connected())
        return;
    selection_ = Atom(c_, selection);
    // Clears what an earlier answer may have left, so old data cannot be taken for the new text.
    xcb_delete_property(c_, window_, property_);
    xcb_convert_selection(c_, window_, selection_, utf8_, property_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    waiting_ = true;
}

bool Selection_Reader::Answered()
{
    // True also before the first request and after the answer was taken, so true alone does not
    // mean there is text.
    if (!waiting_)
        return true;
    // A lost connection ends the wait with no text; otherwise the caller would wait for an event
    // that cannot come.
    if (xcb_connection_has_error(c_)) {
        waiting_ = false;
        return true;
    }
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(e, &std::free);
        // The top bit marks an event sent by another client, as a selection owner sends this one,
        // so it is masked off. Other events, such as property changes, are discarded.
        if ((e->response_type & ~0x80) != XCB_SELECTION_NOTIFY)
            continue;
        const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
        // Passes over a late answer to an earlier request for a different selection.
        if (n->requestor != window_ || n->selection != selection_)
            continue;
        waiting_ = false;
        // No property means that the conversion failed: there was no owner, or it refused
        // UTF8_STRING.
        if (n->property == XCB_ATOM_NONE)
            return true;
        const Raw_Property p = Get(c_, window_, n->property, /*remove=*/true);
        // Anything but the text asked for (INCR for a large one) is no answer here.
        if (p.type == utf8_ && p.format == 8)
            text_ = QString::fromUtf8(p.bytes);
        return true;
    }
    return !waiting_;
}

} // namespace x11
