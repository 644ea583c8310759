/*
 * Builds a fixed, scrolling-column page in its constructor: four paragraphs, a signature, a
 * support button, a divider and the credits, added from top to bottom. The body text and the
 * credits both go through one helper that turns plain text into a wrapped label. Afterwards the
 * page only reacts to two clicks, back and support, and hands each to a callback kept in the
 * services.
 */
#include "ui/about_nimsey.h"

#include "ui/icons.h"
#include "ui/signature.h"
#include "ui/theme.h"
#include "ui/top_bar.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <zendari_maker.h>

namespace zendari {

using namespace Qt::StringLiterals;

namespace {

// A paragraph at a pixel size and a line height in per cent of that size (1.55 × 15 px: 23.25 px a line).
// Qt reads a percentage against the font's own line spacing, not its size, so the height goes in pixels.
QLabel* paragraph(const QString& text, int pixelSize, int lineHeightPercent, const QString& name,
                  QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    // Dividing by 100.0 keeps the fraction: 15 px at 155 per cent gives 23.25, where whole-number
    // division would give 23.
    const double lineHeight = pixelSize * lineHeightPercent / 100.0;
    // The text is escaped because the label reads it as rich text, and it is filled in last so
    // that a per cent sign in it can't be taken for a place marker.
    label->setText(
        u"<p style=\"line-height:%1px; margin:0\">%2</p>"_s.arg(lineHeight).arg(text.toHtmlEscaped()));
    // The label's own text holds markup, so the plain words are given separately as its accessible
    // name.
    label->setAccessibleName(text);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    return label;
}

} // namespace

QString AboutNimseyScreen::supportAddress() {
    // QStringLiteral works at compile time, so the macro has to expand to a string literal.
    return QStringLiteral(ZENDARI_SUPPORT_URL);
}

AboutNimseyScreen::AboutNimseyScreen(Services services, QWidget* parent)
    : QWidget(parent), _s(std::move(services)) {
    setObjectName(u"aboutNimseyScreen"_s);
    QVBoxLayout* column = makeScreenColumn(
        this, u"About Nimsey"_s, u"aboutNimsey"_s,
        [this] {
            // Calling an empty std::function throws, so a page made without this callback ignores
            // the click.
            if (_s.close)
                _s.close();
        },
        QMargins(24, 24, 24, 40), 560);
    // The widget that holds the column becomes the parent of what is added below, and so owns it.
    QWidget* columnWidget = column->parentWidget();

    const QString paragraphs[] = {
        u"Hi, I'm Nimsey, the person who makes Zendari Auth, and I care, maybe a little too much, about "
        u"getting the small things right."_s,
        u"I'm a big believer in privacy. The keys that protect your accounts are about as personal as data "
        u"gets, so Zendari Auth keeps them encrypted on your own device. No account, no ads, no tracking, "
        u"and "
        u"nothing is ever sent to me."_s,
        u"Zendari Auth is free, and I want it to stay that way. Your support is what lets me keep making "
        u"free "
        u"privacy apps like this one. You'll find my other apps at nimsey.app."_s,
        u"So, from me to you: thank you. You're not just using an app — you're making this whole way of "
        u"living possible."_s,
    };
    int n = 0;
    for (const QString& text : paragraphs) {
        // The counter rises before use, so the object names run from aboutParagraph1 to
        // aboutParagraph4.
        column->addWidget(paragraph(text, 15, 155, u"aboutParagraph%1"_s.arg(++n), columnWidget));
        column->addSpacing(14);
    }

    column->addWidget(new Signature(200, &Palette::text, columnWidget), 0, Qt::AlignRight);
    column->addSpacing(24);

    auto* support = makeButton(u"Support my work"_s, "filled", u"supportButton"_s, columnWidget);
    support->setIcon(themedIcon(u"favorite-fill"_s, &Palette::onAccent));
    support->setIconSize(QSize(18, 18));
    connect(support, &QPushButton::clicked, this, [this] {
        if (_s.openUrl)
            _s.openUrl(supportAddress());
    });
    column->addWidget(support, 0, Qt::AlignLeft);

    column->addSpacing(20);
    auto* divider = new QFrame(columnWidget);
    divider->setObjectName(u"divider"_s);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addSpacing(20);

    column->addWidget(new CapsLabel(u"Credits"_s, columnWidget), 0, Qt::AlignLeft);
    column->addSpacing(10);
    auto* credits =
        paragraph(u"QR codes are read with jsQR (Apache 2.0) in the browser extension and ZXing in "
                  u"the app. Not affiliated with Google, Twilio or Authy; Google Authenticator is "
                  u"a trademark of Google LLC."_s,
                  12, 150, u"credits"_s, columnWidget);
    credits->setProperty("role", u"muted"_s);
    column->addWidget(credits);
    // Takes up the spare height, so the content stays together at the top of a tall window.
    column->addStretch();
}

} // namespace zendari
