/*
 * Shows a frameless, always-on-top lime window of fixed size, with five Courier New captions
 * placed at fixed pixel spots. It centres the window on the primary screen and starts a precise
 * three-second timer at the end of construction. When the timer fires, its slot stops it and does
 * nothing else.
 */
#include "ZASTAVA.h"

#include "vcl/Screen.h"

#include <QLabel>
#include <QTimer>

TTitl* Titl = nullptr;

namespace {
constexpr int SplashMs = 3000;
}

TTitl::TTitl() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Titl"));
    setFixedSize(524, 177);
    setAutoFillBackground(true);
    QPalette lime = palette();
    lime.setColor(QPalette::Window, QColor(0, 255, 0));
    lime.setColor(QPalette::WindowText, Qt::black);
    setPalette(lime);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setPixelSize(13);
    setFont(formFont);

    // A precise timer: the splash stands at least its full three seconds.
    Timer = new QTimer(this);
    Timer->setTimerType(Qt::PreciseTimer);
    Timer->setInterval(SplashMs);
    connect(Timer, &QTimer::timeout, this, &TTitl::TimerTimer);
    Label1 = CreateLabel(QStringLiteral("Программа изменения паролей для приборов"), 24, 16, 20, true);
    Label2 = CreateLabel(QStringLiteral("Л О Р Т . 0 0 0 3 3 - 0 1"), 136, 80, 17, false);
    Label3 = CreateLabel(QStringLiteral("'Tarvel'"), 192, 112, 18, true);
    Label4 = CreateLabel(QStringLiteral("2011г."), 232, 144, 18, false);
    Label5 = CreateLabel(QStringLiteral("ОМК5520ТВ  и  ОМК5520ТВ/А"), 112, 48, 20, true);

    const QSize screen = vcl::PrimaryScreenSize();
    // Centring on a 1920×1080 screen gives x = (1920 − 524) / 2 = 698 and y = (1080 − 177) / 2 =
    // 451.
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
    Timer->start();
}

QLabel* TTitl::CreateLabel(const QString& caption, int left, int top, int fontHeight, bool bold) {
    auto* label = new QLabel(caption, this);
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(fontHeight);
    font.setBold(bold);
    label->setFont(font);
    label->move(left, top);
    // Only the position is set above, so this sizes the label to fit its text in the new font.
    label->adjustSize();
    return label;
}

void TTitl::TimerTimer() {
    // The timer repeats by default, so without this stop it would fire again every 3000 ms.
    Timer->stop();
}
