#include "ui/top_bar.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;

QWidget* makeTopBar(const QString& title, const QString& titleObjectName, std::function<void()> back,
                    QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(u"appBar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(60);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 16, 0);
    layout->setSpacing(8);
    auto* arrow = new QToolButton(bar);
    arrow->setObjectName(u"backButton"_s);
    arrow->setAccessibleName(u"Back"_s);
    arrow->setToolTip(u"Back"_s);
    arrow->setIcon(themedIcon(u"arrow_back"_s, &Palette::text));
    arrow->setIconSize(QSize(24, 24));
    arrow->setAutoRaise(true);
    arrow->setFixedSize(40, 40);
    QObject::connect(arrow, &QToolButton::clicked, bar, [back = std::move(back)] {
        if (back)
            back();
    });
    auto* label = new QLabel(title, bar);
    label->setObjectName(titleObjectName);
    QFont f = label->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    layout->addWidget(arrow);
    layout->addWidget(label, 1);
    return bar;
}
