/*
 * A fixed-size dialog that lists names converted from the program's character set, in the given
 * order, with the last one selected and the window centred on the primary screen's available area.
 * Its one button minimises the dialog and then accepts it; after that ChosenName returns the combo
 * box's current text as UTF-16.
 */
#include "SsoDlg.h"

#include "common/TextCodec.h"
#include "widgets/DialogUnits.h"
#include "widgets/ProgramPictures.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

SsoDlg::SsoDlg(const std::vector<std::string>& names, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Orvanta沙盒单点登录"));
    setWindowIcon(ProgramPictures::ApplicationIcon());
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);
    // All geometry below is given in dialog units of this font and converted to pixels, so the
    // layout follows the font's size.
    DialogUnits units(font);
    setFixedSize(units.ToPixels(217, 73));

    auto* label = new QLabel(QStringLiteral("应用列表:"), this);
    label->setGeometry(units.ToPixels(7, 7, 36, 8));
    m_names = new QComboBox(this);
    m_names->setObjectName(QStringLiteral("names"));
    m_names->setGeometry(units.ToPixels(7, 26, 203, 12));
    auto* login = new QPushButton(QStringLiteral("执 行 登 录"), this);
    login->setObjectName(QStringLiteral("login"));
    login->setGeometry(units.ToPixels(73, 52, 70, 14));
    login->setDefault(true);
    connect(login, &QPushButton::clicked, this, &SsoDlg::OnLogin);

    // Appended as given, never sorted; the last one is chosen beforehand (none with an empty list).
    for (const std::string& name : names)
        m_names->addItem(QString::fromStdU16String(TextCodec::AnsiToUtf16(name)));
    // For an empty list count - 1 is -1, which leaves the combo box with no selection and
    // ChosenName with empty text.
    m_names->setCurrentIndex(m_names->count() - 1);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // The dialog is centred on the usable area of the primary screen; with no primary screen
        // it stays where Qt places it.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

std::u16string SsoDlg::ChosenName() const
{
    return m_names->currentText().toStdU16String();
}

void SsoDlg::OnLogin()
{
    // Minimising comes before accept, so the window is already minimised when the dialog's result
    // is delivered.
    showMinimized();
    accept();
}
