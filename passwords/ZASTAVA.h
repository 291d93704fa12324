#pragma once

// The splash window shown for three seconds while the program starts.

#include <QWidget>

class QLabel;
class QTimer;

class TTitl : public QWidget {
    Q_OBJECT
  public:
    TTitl();

    QTimer* Timer;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;

    void TimerTimer();

  private:
    QLabel* CreateLabel(const QString& caption, int left, int top, int fontHeight, bool bold);
};

// The splash window while it exists.
extern TTitl* Titl;
