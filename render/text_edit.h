#pragma once
// The text input field's render node: the engine's edit box (engine/edit_box.h) with an empty
// nine-patch background, whose notifications become custom actions of the owning animation
// node, so that the page learns when an edit begins and ends, when the text changes and when
// the user presses return:
//
//   began          "action_textbox_begin_edit"    no text
//   ended          "action_textbox_end_edit"      the field's text
//   text changed   "action_textbox_text_changed"  no text (the new text is not reported)
//   return         "action_textbox_text_return"   the field's text; nothing when cancelled
//
// A text travels URL-encoded in the action's additional parameter: ,"text":"<encoded>"; an
// empty text adds nothing. The placeholder is shown from creation, again while an edit is in
// progress, and not once an edit has ended.
//
// Without a platform keyboard (the edit box has no implementation) setText, openKeyboard and
// closeKeyboard do nothing. A field whose engine node holds no animation node raises nothing.
// Destroying the node during an edit closes the keyboard first.
//
// GL thread only.

#include <string>

#include "engine/edit_box.h"
#include "render/abcc_node.h"
#include "render/node_base.h"

namespace GL2 {

class TextEdit : public NodeBase, public stage::EditBoxDelegate {
  public:
    static constexpr const char* kBeginEditAction = "action_textbox_begin_edit";
    static constexpr const char* kEndEditAction = "action_textbox_end_edit";
    static constexpr const char* kTextChangedAction = "action_textbox_text_changed";
    static constexpr const char* kTextReturnAction = "action_textbox_text_return";

    class EditBox : public ABCCNode<stage::EditBox> {
      public:
        // The engine box with a size and a new empty nine-patch background.
        void init(const stage::Size& size);
        // See TextEdit::setText and friends.
        void setText(const char* text, bool urlEncoded);
        void openKeyboard(const char* text, bool urlEncoded);
        void closeKeyboard();
    };

    TextEdit();
    ~TextEdit() override;

    // Stores the size and initialises the edit box again with it (this node its delegate).
    void setSize(const stage::Size& size) override;
    stage::Size getSize() override { return size_; }
    void setIsHitTestEnable(bool enable) override;

    void editBoxEditingDidBegin(stage::EditBox* box) override;
    void editBoxEditingDidEnd(stage::EditBox* box) override;
    void editBoxTextChanged(stage::EditBox* box, const std::string& text) override;
    void editBoxReturn(stage::EditBox* box) override;

    void setFontSize(float size) { box_.setFontSize(size); }
    void setFont(const char* name) { box_.setFontName(name != nullptr ? name : ""); }
    // With a platform keyboard and a non-null text: shows text, URL-decoded first when
    // urlEncoded.
    void setText(const char* text, bool urlEncoded) { box_.setText(text, urlEncoded); }
    // With a platform keyboard: opens it (an edit begins), then setText(text, urlEncoded).
    void openKeyboard(const char* text, bool urlEncoded) { box_.openKeyboard(text, urlEncoded); }
    void closeKeyboard() { box_.closeKeyboard(); }
    // Reports one action for the owning animation node; text as described above.
    void raiseEvent(const char* action, const std::string& text);

    EditBox& editBox() { return box_; }
    // The text last reported at the end of an edit or on return.
    const std::string& text() const { return text_; }
    // Written by the node factory; given to the box at each edit's beginning.
    std::string placeholder;

  private:
    EditBox box_;
    stage::Size size_;
    std::string text_;
};

}  // namespace GL2
