#include "engine/edit_box.h"

#include <utility>

#include "engine/scale9_sprite.h"
#include "engine/true_type_label.h"

namespace stage {
namespace {

EditBoxImplFactory& implFactory() {
    static EditBoxImplFactory factory;
    return factory;
}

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

EditBox::EditBox() : label_(new TrueTypeLabel()) {
    label_->setAnchorPoint(Point(0.f, 0.f));
    label_->setVerticalAlignment(1);
    addChild(label_, 1);
    label_->release();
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
    refreshLabel();
    return true;
}

void EditBox::setFontName(const std::string& name) {
    label_->setFontName(name);
    refreshLabel();
}

const std::string& EditBox::fontName() const {
    return label_->fontName();
}

void EditBox::setFontSize(float size) {
    label_->setFontSize(size);
    refreshLabel();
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
        const size_t room = have >= size_t(maxLength_) ? 0 : size_t(maxLength_) - have;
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

void EditBox::replaceText(const std::string& utf8) {
    text_ = utf8;
    refreshLabel();
}

void EditBox::refreshLabel() {
    const bool showPlaceholder = text_.empty();
    label_->setString(showPlaceholder ? placeholder_ : text_);
    label_->setFillColor(showPlaceholder ? kPlaceholderColor : fontColor_);
    label_->render();
}

// ---- Scripted keyboard ----------------------------------------------------------------------

namespace scripted_keyboard {
namespace {

EditBox*& focusedBox() {
    static EditBox* box = nullptr;
    return box;
}

class ScriptedImpl : public EditBoxImpl {
  public:
    explicit ScriptedImpl(EditBox& box) : box_(box) {}
    ~ScriptedImpl() override {
        if (focusedBox() == &box_) {
            focusedBox() = nullptr;
        }
    }
    void setText(const std::string& text) override { box_.replaceText(text); }
    void openKeyboard() override {
        if (focusedBox() != nullptr && focusedBox() != &box_) {
            focusedBox()->finishEditing(false);
        }
        focusedBox() = &box_;
        box_.beginEditing();
    }
    void closeKeyboard() override {
        if (focusedBox() == &box_) {
            focusedBox() = nullptr;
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
    focusedBox() = nullptr;
    box->finishEditing(cancelled);
}

}  // namespace

void install() {
    setEditBoxImplFactory([](EditBox& box) { return std::make_unique<ScriptedImpl>(box); });
}

EditBox* focused() {
    return focusedBox();
}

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

void cancel() {
    finish(true);
}

}  // namespace scripted_keyboard
}  // namespace stage
