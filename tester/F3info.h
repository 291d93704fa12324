#pragma once

// The access-level dialog of Varnel: up to 16 access levels, each a level byte with a password of
// 1 to 32 bytes, kept in the registry and offered in the main window's BoxLevel.

#include <QDialog>
#include <array>
#include <cstdint>

class QLineEdit;
class QPushButton;
namespace vcl {
class ComboBox;
}

namespace F3info {
inline constexpr int MaxLevels = 16;
inline constexpr int MaxPassLen = 32;

struct TLevelEntry {
    int32_t Len = 0;                        // password bytes, 1..32
    std::array<uint8_t, MaxPassLen> Pass{}; // the first Len bytes count
    uint8_t Level = 0;
};

extern std::array<TLevelEntry, MaxLevels> Levels;
extern int32_t LevelCount;
} // namespace F3info

class TSInfo : public QDialog {
    Q_OBJECT
  public:
    explicit TSInfo(QWidget* parent = nullptr);
    ~TSInfo() override;

    // Controls, in tab order.
    QPushButton* BtnOk;
    vcl::ComboBox* BoxLevel;
    QLineEdit* LPass;
    QPushButton* BtnAdd;
    QPushButton* BtnDel;

    void BtnOkClick();
    void FormCreate();
    void BtnAddClick();
    void SaveData();
    void BtnDelClick();
    void RefreshLevelLists();

  protected:
    void reject() override;

  private:
    void CreateControls();
};

extern TSInfo* SInfo;
