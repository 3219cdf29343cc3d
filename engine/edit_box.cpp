/*
 * Implements a text field whose keyboard is supplied by a replaceable implementation, along with a
 * scripted one that can be driven by code or by a host. A tap caught by a child layer asks the
 * implementation to open the keyboard; the implementation takes the focus and calls
 * beginEditing(), and typed text then comes back through insertText() and deleteBackward(). The
 * box owns the text, redraws its label and notifies the delegate. At most one box has the focus,
 * and it is given up before the end of an edit is reported, because delegates may open another
 * keyboard.
 */
#include "engine/edit_box.h"

#include <utility>

#include "engine/director.h"
#include "engine/layer.h"
#include "engine/scale9_sprite.h"
#include "engine/true_type_label.h"

namespace stage {
namespace {

// Empty until a factory is set; boxes initialised before then have no implementation and ignore
// taps.
EditBoxImplFactory& implFactory() {
    static EditBoxImplFactory factory;
    return factory;
}

// UTF-8 continuation bytes have the form 10xxxxxx; every other byte is taken as the start of a
// character.
bool isContinuationByte(unsigned char c) {
    return (c & 0xC0u) == 0x80u;
}

size_t countCharacters(const std::string& utf8) {
    size_t count = 0;
    for (unsigned char c : utf8) {
        count += isContinuationByte(c) ? 0 : 1;
    }
    return count;
}

// The byte length of the first `characters` code points of utf8 (all of it when shorter).
size_t prefixBytes(const std::string& utf8, size_t characters) {
    // For "aéb" (61 C3 A9 62) and two characters, the third start byte is at index 3, so the
    // result is 3 and the é is not split.
    size_t seen = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (!isContinuationByte(static_cast<unsigned char>(utf8[i]))) {
            if (seen == characters) {
                return i;
            }
            ++seen;
        }
    }
    return utf8.size();
}

const Color3B kPlaceholderColor{160, 160, 160};

}  // namespace

void setEditBoxImplFactory(EditBoxImplFactory factory) {
    implFactory() = std::move(factory);
}

// Hears the director's touches while its box is running (it enters and leaves with the box, as
// its child) and reports taps inside the box. It draws nothing, so visits pass over it.
class EditBoxTapCatcher : public Layer {
  public:
    explicit EditBoxTapCatcher(EditBox& box) : box_(box) {
        setDrawsContent(false);
        setTouchEnabled(true);
    }
    void touchesBegan(const TouchSet& touches) override {
        // Only a touch that begins inside arms the tap. Events without touch 0 clear armed_ here,
        // but leave it alone in the ended and cancelled handlers.
        armed_ =
            primary(touches) != nullptr && box_.containsViewPoint(primary(touches)->location());
    }
    void touchesEnded(const TouchSet& touches) override {
        const Touch* touch = primary(touches);
        if (touch == nullptr) {
            return;
        }
        const bool tap = armed_ && box_.containsViewPoint(touch->location());
        // Disarmed before tapped() runs, since that can reach the delegate through the keyboard.
        armed_ = false;
        if (tap) {
            box_.tapped();
        }
    }
    void touchesCancelled(const TouchSet& touches) override {
        if (primary(touches) != nullptr) {
            armed_ = false;
        }
    }

  private:
    // Only the touch with id 0 counts, so additional fingers neither start nor finish a tap.
    static const Touch* primary(const TouchSet& touches) {
        for (const Touch& touch : touches) {
            if (touch.id() == 0) {
                return &touch;
            }
        }
        return nullptr;
    }

    EditBox& box_;
    bool armed_ = false;
};

EditBox::EditBox() : label_(new TrueTypeLabel()), tapCatcher_(new EditBoxTapCatcher(*this)) {
    label_->setAnchorPoint(Point(0.f, 0.f));
    label_->setVerticalAlignment(1);
    addChild(label_, 1);
    // addChild() holds its own reference, so the one from new is given back. The box keeps plain
    // pointers to both children, which must therefore stay attached for its whole life.
    label_->release();
    addChild(tapCatcher_, 2);
    tapCatcher_->release();
}

bool EditBox::containsViewPoint(const Point& viewPoint) const {
    // Touches arrive in view coordinates with y down, so they are flipped to GL before being
    // brought into the box's own space. The edges count as inside.
    const Point local = convertToNodeSpace(Director::instance().convertToGL(viewPoint));
    const Size& size = contentSize();
    return local.x >= 0.f && local.y >= 0.f && local.x <= size.width && local.y <= size.height;
}

void EditBox::tapped() {
    if (impl_ != nullptr && !editing_ && isRunning() && isVisibleInTree()) {
        impl_->openKeyboard();
    }
}

EditBox::~EditBox() {
    // The keyboard closes and the delegate goes before anything else, so that nothing the
    // implementation still reports reaches the owner being destroyed.
    delegate_ = nullptr;
    if (impl_ != nullptr) {
        impl_->closeKeyboard();
        impl_.reset();
    }
}

bool EditBox::init(const Size& size, Scale9Sprite* background) {
    // A repeated init() first ends a running edit while the old implementation still exists; the
    // delegate hears of it. The text itself is kept.
    if (impl_ != nullptr) {
        impl_->closeKeyboard();
        impl_.reset();
    }
    editing_ = false;
    if (background_ != nullptr) {
        removeChild(background_, true);
        background_ = nullptr;
    }
    setContentSize(size);
    if (background != nullptr) {
        background_ = background;
        addChild(background_, 0);
        background_->setAnchorPoint(Point(0.f, 0.f));
        background_->setPosition(Point(0.f, 0.f));
        background_->setContentSize(size);
    }
    label_->setDimensions(size);
    if (implFactory()) {
        impl_ = implFactory()(*this);
    }
    // Forced, because new dimensions change the picture even when string and colour are the same.
    refreshLabel(true);
    return true;
}

void EditBox::setFontName(const std::string& name) {
    label_->setFontName(name);
    refreshLabel(true);
}

const std::string& EditBox::fontName() const {
    return label_->fontName();
}

void EditBox::setFontSize(float size) {
    label_->setFontSize(size);
    refreshLabel(true);
}

void EditBox::setFontColor(const Color3B& color) {
    fontColor_ = color;
    refreshLabel();
}

void EditBox::setPlaceholder(const std::string& text) {
    placeholder_ = text;
    refreshLabel();
}

void EditBox::beginEditing() {
    if (editing_) {
        return;
    }
    // Set before the delegate is told, so a nested call returns at once and the start is reported
    // only once.
    editing_ = true;
    cancelled_ = false;
    if (delegate_ != nullptr) {
        delegate_->editBoxEditingDidBegin(this);
    }
}

void EditBox::insertText(const std::string& utf8) {
    if (!editing_ || utf8.empty()) {
        return;
    }
    std::string accepted = utf8;
    if (maxLength_ > 0) {
        const size_t have = countCharacters(text_);
        // Tested before subtracting because replaceText() may have stored more than the limit, and
        // the unsigned difference would wrap.
        const size_t room = have >= size_t(maxLength_) ? 0 : size_t(maxLength_) - have;
        // Cuts on a character boundary: with a limit of 5 and 3 characters present, "日本語" keeps
        // its first two characters, 6 bytes.
        accepted.resize(prefixBytes(accepted, room));
    }
    if (accepted.empty()) {
        return;
    }
    text_ += accepted;
    refreshLabel();
    if (delegate_ != nullptr) {
        delegate_->editBoxTextChanged(this, text_);
    }
}

void EditBox::deleteBackward() {
    if (!editing_ || text_.empty()) {
        return;
    }
    // Steps back to the start byte of the last code point: "aé" is 61 C3 A9, so end goes from 2 to
    // 1 and "a" remains. A letter followed by a combining mark takes two calls.
    size_t end = text_.size() - 1;
    while (end > 0 && isContinuationByte(static_cast<unsigned char>(text_[end]))) {
        --end;
    }
    text_.resize(end);
    refreshLabel();
    if (delegate_ != nullptr) {
        delegate_->editBoxTextChanged(this, text_);
    }
}

void EditBox::finishEditing(bool cancelled) {
    if (!editing_) {
        return;
    }
    // Cleared before the delegate is called, so closing the keyboard from a notification cannot
    // end the same edit twice.
    editing_ = false;
    cancelled_ = cancelled;
    // A delegate that gives up the box in its end notification clears itself from it.
    if (delegate_ != nullptr) {
        delegate_->editBoxEditingDidEnd(this);
    }
    if (delegate_ != nullptr) {
        delegate_->editBoxReturn(this);
    }
}

// Sets the text from code: unlike insertText() it works outside an edit, applies no length limit
// and does not notify the delegate.
void EditBox::replaceText(const std::string& utf8) {
    text_ = utf8;
    refreshLabel();
}

// Pass true after a change of font or size, which the comparison of string and colour below cannot
// detect.
void EditBox::refreshLabel(bool layoutChanged) {
    const bool showPlaceholder = text_.empty();
    const std::string& shown = showPlaceholder ? placeholder_ : text_;
    const Color3B& color = showPlaceholder ? kPlaceholderColor : fontColor_;
    // Rendering the label is the costly part of a keystroke: a placeholder change behind a
    // text, or a text set to what it shows, leaves the picture as it is.
    if (!layoutChanged && label_->string() == shown && label_->fillColor() == color) {
        return;
    }
    label_->setString(shown);
    label_->setFillColor(color);
    label_->render();
}

// ---- Scripted keyboard ----------------------------------------------------------------------

namespace scripted_keyboard {
namespace {

EditBox*& focusedBox() {
    static EditBox* box = nullptr;
    return box;
}

KeyboardHost& keyboardHost() {
    static KeyboardHost host;
    return host;
}

// Drops the focus and tells the host its keyboard is gone.
void releaseFocus() {
    // Cleared before the callback, so a host that asks for the focused box already finds none.
    focusedBox() = nullptr;
    if (keyboardHost().closed) {
        keyboardHost().closed();
    }
}

class ScriptedImpl : public EditBoxImpl {
  public:
    explicit ScriptedImpl(EditBox& box) : box_(box) {}
    ~ScriptedImpl() override {
        // Normally closeKeyboard() has dropped the focus by now. This covers destruction without
        // it, and leaves the box alone apart from comparing its address.
        if (focusedBox() == &box_) {
            releaseFocus();
        }
    }
    void setText(const std::string& text) override {
        box_.replaceText(text);
        if (focusedBox() == &box_ && keyboardHost().textShown) {
            keyboardHost().textShown(text);
        }
    }
    void openKeyboard() override {
        if (focusedBox() != nullptr && focusedBox() != &box_) {
            EditBox* previous = focusedBox();
            // The focus goes first: if the previous box still had it, a delegate closing that
            // keyboard would release it a second time.
            releaseFocus();
            previous->finishEditing(false);
        }
        // Looked up again because the previous box's delegate may have opened this very box while
        // its edit ended; also covers a box that is already focused.
        if (focusedBox() == &box_) {
            return;
        }
        // Focus comes before both callbacks, so text that the host or delegate sends at once
        // through type() finds this box. The host opens before editing begins, however, and
        // insertText() ignores what arrives until then.
        focusedBox() = &box_;
        if (keyboardHost().opened) {
            keyboardHost().opened(box_.text());
        }
        box_.beginEditing();
    }
    void closeKeyboard() override {
        if (focusedBox() == &box_) {
            releaseFocus();
            box_.finishEditing(false);
        }
    }

  private:
    EditBox& box_;
};

// Ends the focused box's edit; the focus is dropped first, as the delegate may start another.
void finish(bool cancelled) {
    EditBox* box = focusedBox();
    if (box == nullptr) {
        return;
    }
    releaseFocus();
    box->finishEditing(cancelled);
}

}  // namespace

void install(KeyboardHost host) {
    keyboardHost() = std::move(host);
    // Each implementation keeps a reference to its box, which owns it in turn, so it must not
    // outlive the box. Only boxes initialised from now on get one.
    setEditBoxImplFactory([](EditBox& box) { return std::make_unique<ScriptedImpl>(box); });
}

EditBox* focused() {
    return focusedBox();
}

// Without a focused box the text is dropped, not kept for the next one.
void type(const std::string& utf8) {
    if (EditBox* box = focusedBox()) {
        box->insertText(utf8);
    }
}

void backspace() {
    if (EditBox* box = focusedBox()) {
        box->deleteBackward();
    }
}

void pressReturn() {
    finish(false);
}

// Differs from pressReturn() only in the flag stored by the box: the delegate gets both the end
// and the return notification either way.
void cancel() {
    finish(true);
}

}  // namespace scripted_keyboard
}  // namespace stage
