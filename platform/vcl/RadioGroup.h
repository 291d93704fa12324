#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

namespace vcl {

// The window library's radio group: a captioned frame with one radio button per item, the checked one
// being itemIndex() (-1 for none). clicked() is its OnClick event: raised whenever the checked item
// changes, by a click or by the program (setItemIndex), not when it stays the same.
class RadioGroup : public QGroupBox {
    Q_OBJECT

  public:
    explicit RadioGroup(const QString& caption = {}, QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    QStringList items() const;
    QRadioButton* button(int index) const;

    int itemIndex() const;
    void setItemIndex(int index);

  signals:
    void clicked();

  private:
    QButtonGroup* group_;
    QVBoxLayout* layout_;
    QList<QRadioButton*> buttons_;
};

} // namespace vcl
