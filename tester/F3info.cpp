#include "F3info.h"

#include "F1.h"
#include "SHA.h"

#include "vcl/ComboBox.h"

#include <QLineEdit>
#include <QPushButton>

namespace F3info {
std::array<TLevelEntry, MaxLevels> Levels{};
int32_t LevelCount = 0;
} // namespace F3info

TSInfo* SInfo = nullptr;

using namespace F3info;

TSInfo::TSInfo(QWidget* parent) : QDialog(parent) {
    SInfo = this;
    CreateControls();
    FormCreate();
}

TSInfo::~TSInfo() {
    if (SInfo == this) SInfo = nullptr;
}

void TSInfo::CreateControls() {
    setWindowTitle(QStringLiteral("    Недостающая информация"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(600, 89);
    QFont Font(QStringLiteral("MS Sans Serif"));
    Font.setPixelSize(13);
    setFont(Font);
    QFont Bold = Font;
    Bold.setBold(true);

    BoxLevel = new vcl::ComboBox(vcl::ComboBox::Style::DropDownList, this);
    BoxLevel->setMaxVisibleItems(12);
    BoxLevel->setToolTip(QStringLiteral("Уровни доступа"));
    BoxLevel->setGeometry(8, 8, 60, 22);
    LPass = new QLineEdit(this);
    LPass->setToolTip(QStringLiteral("Значение Уровня доступа и Пароль"));
    LPass->setGeometry(76, 8, 420, 22);
    BtnAdd = new QPushButton(QStringLiteral("Добавить"), this);
    BtnAdd->setFont(Bold);
    BtnAdd->setGeometry(504, 6, 88, 26);
    BtnDel = new QPushButton(QStringLiteral("Удалить"), this);
    BtnDel->setFont(Bold);
    BtnDel->setGeometry(8, 52, 88, 26);
    BtnOk = new QPushButton(QStringLiteral("Ok"), this);
    BtnOk->setGeometry(330, 52, 88, 26);

    setTabOrder(BtnOk, BoxLevel);
    setTabOrder(BoxLevel, LPass);
    setTabOrder(LPass, BtnAdd);
    setTabOrder(BtnAdd, BtnDel);

    connect(BtnOk, &QPushButton::clicked, this, &TSInfo::BtnOkClick);
    connect(BtnAdd, &QPushButton::clicked, this, &TSInfo::BtnAddClick);
    connect(BtnDel, &QPushButton::clicked, this, &TSInfo::BtnDelClick);
}

void TSInfo::FormCreate() {
    LevelCount = 0;
    RefreshLevelLists();
}

void TSInfo::RefreshLevelLists() {
    BoxLevel->clear();
    Form1->BoxLevel->clear();
    for (int i = 0; i < LevelCount; ++i)
        BoxLevel->addItem(QString::fromStdString(SHA::HexOfByte(Levels[i].Level)));
    for (int i = 0; i < BoxLevel->count(); ++i)
        Form1->BoxLevel->addItem(BoxLevel->itemText(i));
    const bool Any = LevelCount > 0;
    Form1->BoxLevel->setVisible(Any);
    Form1->BtnSHA1->setVisible(Any);
    BoxLevel->setItemIndex(Any ? 0 : -1);
    Form1->BoxLevel->setItemIndex(Any ? 0 : -1);
}

void TSInfo::BtnAddClick() {}

void TSInfo::BtnDelClick() {
    RefreshLevelLists();
}

void TSInfo::SaveData() {}

void TSInfo::BtnOkClick() {
    done(QDialog::Accepted);
}
