#pragma once
// A text input field: a background scale-9 sprite sized to the box and a TrueType label that
// shows the text, or the placeholder (grey) while the text is empty. The device keyboard is
// the platform implementation's business: the box asks it to open, close or show a text, and
// the implementation reports what the user types through the keyboard event operations
// below, on the GL thread.
//
// Editing: openKeyboard() on the implementation starts an edit (beginEditing()), and so does a
// tap inside the box: a primary touch that goes down and comes up inside the box's bounds
// while the box is running and visible in the tree, with an implementation and no edit in
// progress (other touch layers hear the same touches). Typed text,
// backspace and return or cancel arrive as insertText(), deleteBackward(), finishEditing().
// The delegate hears, in this order and on the GL thread: editing began; the text changed
// (after each change that altered the text); editing ended, then return (isCancelled() tells
// whether the edit ended with the cancel key rather than return).
//
// Maximum length is counted in characters (UTF-8 code points), not bytes; 0 or less means no
// limit. Typed text beyond the limit is dropped at a character boundary. A setText() longer
// than the limit is kept whole (only typing is limited).
//
// Implementation: made by the process's factory (setEditBoxImplFactory) when the box is
// initialised; a process without a factory (a build without a host keyboard) leaves
// implementation() null, and callers then do nothing. The box owns its implementation; when
// the box goes, the keyboard is closed and the delegate dropped first, so no later key event
// reaches a dead delegate.
//
// GL thread only.

#include <functional>
#include <memory>
#include <string>

#include "engine/color.h"
#include "engine/geometry.h"
#include "engine/node.h"

namespace stage {

class EditBox;
class EditBoxTapCatcher;
class Scale9Sprite;
class TrueTypeLabel;

class EditBoxDelegate {
  public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox* box) = 0;
    virtual void editBoxEditingDidEnd(EditBox* box) = 0;
    virtual void editBoxTextChanged(EditBox* box, const std::string& text) = 0;
    virtual void editBoxReturn(EditBox* box) = 0;
};

// The device keyboard for one box.
class EditBoxImpl {
  public:
    virtual ~EditBoxImpl() = default;
    // Shows text in the field (the box's text becomes it; no delegate call).
    virtual void setText(const std::string& text) = 0;
    // Starts an edit of the box (its beginEditing()).
    virtual void openKeyboard() = 0;
    // Ends an edit in progress as the return key does; nothing when none is in progress.
    virtual void closeKeyboard() = 0;
};

using EditBoxImplFactory = std::function<std::unique_ptr<EditBoxImpl>(EditBox& box)>;
// Installs (or with an empty function removes) the factory; boxes initialised later use it.
void setEditBoxImplFactory(EditBoxImplFactory factory);

enum class ReturnKeyType { Default = 0, Done = 1, Send = 2, Search = 3, Go = 4 };

class EditBox : public Node {
  public:
    EditBox();
    ~EditBox() override;

    // Size in points; background (may be null) is retained as the box's first child, replacing
    // the previous one, and sized to the box. Makes the implementation anew when a factory is
    // installed (an edit in progress ends first). Always true.
    bool init(const Size& size, Scale9Sprite* background);

    void setDelegate(EditBoxDelegate* delegate) { delegate_ = delegate; }
    EditBoxDelegate* delegate() const { return delegate_; }

    void setFontName(const std::string& name);
    const std::string& fontName() const;
    // Pixels.
    void setFontSize(float size);
    void setFontColor(const Color3B& color);
    const Color3B& fontColor() const { return fontColor_; }
    void setMaxLength(int characters) { maxLength_ = characters; }
    int maxLength() const { return maxLength_; }
    void setPlaceholder(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setReturnType(ReturnKeyType type) { returnType_ = type; }
    ReturnKeyType returnType() const { return returnType_; }

    const std::string& text() const { return text_; }
    bool isEditing() const { return editing_; }
    bool isCancelled() const { return cancelled_; }
    EditBoxImpl* implementation() const { return impl_.get(); }

    // ---- Keyboard events (from the implementation) ----------------------------------------

    // Starts an edit: cancelled clears, the delegate hears editing began. Nothing when an edit
    // is in progress.
    void beginEditing();
    // Appends UTF-8 text within the maximum length; outside an edit nothing happens.
    void insertText(const std::string& utf8);
    // Removes the last character; outside an edit or with an empty text nothing happens.
    void deleteBackward();
    // Ends the edit (return key, or cancel key when cancelled); nothing outside an edit.
    void finishEditing(bool cancelled);
    // Replaces the text without notifying (the implementation's setText).
    void replaceText(const std::string& utf8);

    // The label showing text or placeholder (diagnostic).
    TrueTypeLabel* label() const { return label_; }

  private:
    friend class EditBoxTapCatcher;

    // Shows the text, or the placeholder while the text is empty; renders the label only when
    // what it shows changed or layoutChanged (font, size).
    void refreshLabel(bool layoutChanged = false);
    // Whether a touch at viewPoint (director view coordinates: design units, y down) lies in
    // the box's bounds.
    bool containsViewPoint(const Point& viewPoint) const;
    // A tap inside the box ended: opens the keyboard as described above.
    void tapped();

    std::unique_ptr<EditBoxImpl> impl_;
    EditBoxDelegate* delegate_ = nullptr;
    Scale9Sprite* background_ = nullptr;
    TrueTypeLabel* label_ = nullptr;
    EditBoxTapCatcher* tapCatcher_ = nullptr;
    std::string text_;
    std::string placeholder_;
    Color3B fontColor_{255, 255, 255};
    int maxLength_ = 0;
    ReturnKeyType returnType_ = ReturnKeyType::Default;
    bool editing_ = false;
    bool cancelled_ = false;
};

// The keyboard focus: the one box whose keyboard is open, and the keys that reach it. Keys come
// from a script (the desktop host and tests) or from the host's on-screen keyboard (the Java
// host's text-input natives). install() sets the edit box factory to it; the key operations
// reach the box being edited and do nothing when none is.
namespace scripted_keyboard {
// What a host with an on-screen keyboard is told, on the GL thread: the keyboard opened over a
// box showing text; the open box's text was replaced (setText); the keyboard closed, whether
// the edit ended by a key, by the box or because the box went away. Empty functions are skipped.
struct KeyboardHost {
    std::function<void(const std::string& text)> opened;
    std::function<void(const std::string& text)> textShown;
    std::function<void()> closed;
};
void install(KeyboardHost host = {});
// The box whose keyboard is open, or null.
EditBox* focused();
void type(const std::string& utf8);
void backspace();
void pressReturn();
void cancel();
}  // namespace scripted_keyboard

// The keyboard of a host with a Java side: the focus above, with the host's text-input class
// "jp/kelo/stage/StageTextInput" told through static methods "openKeyboard" and "setText"
// (signature "(Ljava/lang/String;)V", the field's UTF-8 text) and "closeKeyboard" ("()V"); the
// host sends the keys back through its natives. A host without those methods types blind.
namespace device_keyboard {
void install();
}  // namespace device_keyboard

}  // namespace stage
