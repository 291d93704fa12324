#pragma once

#include <QComboBox>
#include <QString>

namespace vcl {

// The window library's combo box, either a drop-down list (pick an item) or a combo box with typing
// (an edit field with a drop-down list of texts). changed() is its OnChange event: raised only by the
// user, when they pick an item or type; selecting an item or setting the text from the program raises
// nothing. keyDown() is its OnKeyDown event, raised before the key is handled; a character key pressed
// with Alt types nothing into the edit field, as in the window library.
//
// Typing also clears the selection, as in the window library: itemIndex() is -1 after the user has
// typed until an item is picked or selected again. The list holds what the program puts there: Enter
// adds nothing, and typing completes nothing.
class ComboBox : public QComboBox {
    Q_OBJECT

  public:
    enum class Style { DropDownList, DropDown };

    explicit ComboBox(Style style = Style::DropDownList, QWidget* parent = nullptr);

    int itemIndex() const;
    // Selecting an item puts its text into the edit field; -1 selects nothing and empties it.
    void setItemIndex(int index);

    QString text() const { return currentText(); }
    void setText(const QString& text);

  signals:
    void changed();
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool typedSinceSelection_ = false;
};

} // namespace vcl
