#include "app/AboutBox.h"

#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "app/AnchorLayout.h"
#include "app/AppIcon.h"
#include "platform/gui/Shell.h"

namespace {
const QString kLinkAddress = QStringLiteral("https://www.orvix.example/");

QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

TAboutBox::TAboutBox(const FormEnvironment& env, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), env_(env) {
    setWindowTitle(QStringLiteral("About"));
}

void TAboutBox::setVisible(bool visible) {
    if (visible && !Panel1) BuildControls();
    QDialog::setVisible(visible);
}

void TAboutBox::BuildControls() {
    // The places are fitted to the font the box gets; the box keeps the
    // fitted size and cannot be resized.
    auto* box = new AnchorLayout(this, QSize(298, 246));
    box->setSizeConstraint(QLayout::SetFixedSize);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    auto* panel = new AnchorLayout(Panel1, QSize(281, 169));
    box->Place(Panel1, {8, 8, 281, 169});

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(AppIcon().pixmap(QSize(66, 50)));
    panel->Place(ProgramIcon, {8, 8, 33, 25});

    ProductName = PlainLabel(QStringLiteral("Product Name"), Panel1);
    QFont big = ProductName->font();
    big.setBold(true);
    ProductName->setFont(big);
    panel->Place(ProductName, {88, 16, 180, 16});

    Version = PlainLabel(QStringLiteral("Orvix Client"), Panel1);
    panel->Place(Version, {88, 40, 180, 16});

    // Settings, lists and logs lie beside the program in a portable install,
    // in the user's own folder when the program is installed for everyone.
    // The home folder is written "~" so that the usual paths fit the box; the
    // tooltip holds the full path.
    QString folder = env_.programDir;
    const QString home = QDir::homePath();
    if (home.size() > 1 && folder.startsWith(home + QLatin1Char('/'))) folder.replace(0, home.size(), QStringLiteral("~"));
    FilesLbl = PlainLabel(QStringLiteral("Settings, lists, logs and sounds are kept in:\n") + folder, Panel1);
    FilesLbl->setToolTip(env_.programDir);
    FilesLbl->setWordWrap(true);
    panel->Place(FilesLbl, {8, 96, 265, 64});
    FilesLbl->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    FilesLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Label4 = PlainLabel(LinkAddress(), this);
    Label4->setAlignment(Qt::AlignCenter);
    box->Place(Label4, {8, 184, 281, 16});
    Label4->setStyleSheet(QStringLiteral("color: blue;"));
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->installEventFilter(this);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    box->Place(OKButton, {111, 208, 75, 25}, AnchorLayout::Top);
    connect(OKButton, &QPushButton::clicked, this, [this] { done(1); });

    FormCreate();
}

void TAboutBox::FormCreate() {
    if (ProductName) ProductName->setText(QStringLiteral("Orvix Client 3.0"));
}

QString TAboutBox::LinkAddress() const { return kLinkAddress; }

void TAboutBox::Label4Click() {
    // Whether anything could open the page is not reported.
    if (env_.shell) env_.shell->Open(LinkAddress() + QStringLiteral("?AID=2"));
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // The box has no cancel button: Esc does nothing. Enter reaches the
    // default button through the dialog's own handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label4 && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Label4->rect().contains(mouse->position().toPoint())) {
            Label4Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
