#pragma once

#include <QLineEdit>

namespace vcl {

// The window library's one-line edit with its three events: changed() (OnChange) whenever the text
// changes, by typing or by the program; clicked() (OnClick) when a left-button click ends on it;
// doubleClicked() (OnDblClick) on a double click, which comes after the click of its first press.
class Edit : public QLineEdit {
    Q_OBJECT

  public:
    explicit Edit(const QString& text = {}, QWidget* parent = nullptr);

  signals:
    void changed();
    void clicked();
    void doubleClicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

} // namespace vcl
