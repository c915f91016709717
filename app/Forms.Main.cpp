#include "Forms.Main.h"

#include "EmbeddedFiles.h"
#include "EngineTable.h"
#include "GameLaunch.h"
#include "InstalledVersions.h"
#include "LogoImage.h"
#include "ReleaseListView.h"
#include "Settings.h"
#include "components/Rex.h"
#include "components/VYO.Veyra.h"
#include "download/NetworkWait.h"
#include "download/Online.h"
#include "platform/Error.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "platform/program/Version.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWindow>

#include <initializer_list>
#include <utility>
#include <vector>

namespace vyo {

namespace {

const QString ApplicationTitle = QStringLiteral("Veyra Online Launcher");
const QString FontFamily = QStringLiteral("Josefin Sans");

// The layout is designed at 144 pixels per inch; Qt's logical pixels are
// 96 per inch and Qt scales them to the screen.
int Scaled(int designPixels)
{
    return qRound(designPixels * 96.0 / 144.0);
}

QRect ScaledRect(int left, int top, int width, int height)
{
    return {Scaled(left), Scaled(top), Scaled(width), Scaled(height)};
}

QFont LauncherFont(int points)
{
    QFont font(FontFamily);
    font.setPointSize(points);
    return font;
}

// A control sized to its content: placed at its designed position, and never
// smaller than the designed size or than its content needs.
void SizeToContent(QWidget *control)
{
    control->resize(control->size().expandedTo(control->sizeHint()));
}

// Disables controls for the life of the object, and gives each its earlier
// state back when it goes, on every path: nothing else may start while an
// install runs, even while a window of it keeps events flowing.
class ControlsDisabled
{
public:
    ControlsDisabled(std::initializer_list<QWidget *> controls)
    {
        for (QWidget *control : controls) {
            saved_.emplace_back(control, control->isEnabled());
            control->setEnabled(false);
        }
    }
    ~ControlsDisabled()
    {
        for (const auto &[control, enabled] : saved_) {
            if (control)
                control->setEnabled(enabled);
        }
    }
    ControlsDisabled(const ControlsDisabled &) = delete;
    ControlsDisabled &operator=(const ControlsDisabled &) = delete;

private:
    std::vector<std::pair<QPointer<QWidget>, bool>> saved_;
};

QGroupBox *MakeGroup(QWidget *parent, const QString &name, const QString &caption, const QRect &geometry)
{
    auto *group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    group->setGeometry(geometry);
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 2, 4, 4);
    layout->setSpacing(0);
    return group;
}

} // namespace

TfrmMain::TfrmMain(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(ApplicationTitle);
    setFont(LauncherFont(9));
    setFixedSize(Scaled(1307), Scaled(691));
    BuildControls();
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
}

void TfrmMain::BuildControls()
{
    lblTitle = new QLabel(ApplicationTitle, this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setFont(LauncherFont(32));
    lblTitle->setGeometry(ScaledRect(360, 32, 581, 100));
    lblTitle->setAlignment(Qt::AlignCenter);

    lblEduVersions = new QLabel(QStringLiteral("EDU"), this);
    lblEduVersions->setObjectName(QStringLiteral("lblEduVersions"));
    lblEduVersions->setGeometry(ScaledRect(72, 164, 39, 28));

    lbEduVersions = new QListWidget(this);
    lbEduVersions->setObjectName(QStringLiteral("lbEduVersions"));
    lbEduVersions->setSelectionMode(QAbstractItemView::SingleSelection);
    lbEduVersions->setGeometry(ScaledRect(16, 196, 159, 184));
    SetUpReleaseList(lbEduVersions);

    btnUpdateEDU = new QPushButton(QStringLiteral("Update EDU"), this);
    btnUpdateEDU->setObjectName(QStringLiteral("btnUpdateEDU"));
    btnUpdateEDU->setGeometry(ScaledRect(30, 388, 132, 38));

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(ScaledRect(552, 192, 200, 200));
    imgLogo->setAlignment(Qt::AlignCenter);
    ShowLogo();

    lblRexVersions = new QLabel(QStringLiteral("REX"), this);
    lblRexVersions->setObjectName(QStringLiteral("lblRexVersions"));
    lblRexVersions->setGeometry(ScaledRect(1188, 164, 36, 28));

    lbRexVersions = new QListWidget(this);
    lbRexVersions->setObjectName(QStringLiteral("lbRexVersions"));
    lbRexVersions->setSelectionMode(QAbstractItemView::SingleSelection);
    lbRexVersions->setGeometry(ScaledRect(1128, 196, 152, 184));
    SetUpReleaseList(lbRexVersions);

    btnUpdateRex = new QPushButton(QStringLiteral("Update REX"), this);
    btnUpdateRex->setObjectName(QStringLiteral("btnUpdateRex"));
    btnUpdateRex->setGeometry(ScaledRect(1142, 388, 129, 38));

    rgEngine = MakeGroup(this, QStringLiteral("rgEngine"), QStringLiteral("Engine"), ScaledRect(23, 516, 87, 129));
    rgEngineItems = new QButtonGroup(rgEngine);
    for (int i = 0; i < int(EngineTexts.size()); ++i) {
        auto *item = new QRadioButton(QString::fromUtf16(EngineTexts[i]), rgEngine);
        item->setObjectName(QStringLiteral("rgEngineItem%1").arg(i));
        rgEngine->layout()->addWidget(item);
        rgEngineItems->addButton(item, i);
    }
    rgEngineItems->button(0)->setChecked(true);

    rgGameMode = MakeGroup(this, QStringLiteral("rgGameMode"), QStringLiteral("Mode"), ScaledRect(150, 516, 149, 129));
    rgGameModeItems = new QButtonGroup(rgGameMode);
    for (int i = 0; i < int(ModeTexts.size()); ++i) {
        auto *item = new QRadioButton(QString::fromUtf16(ModeTexts[i]), rgGameMode);
        item->setObjectName(QStringLiteral("rgGameModeItem%1").arg(i));
        rgGameMode->layout()->addWidget(item);
        rgGameModeItems->addButton(item, i);
    }
    rgGameModeItems->button(0)->setChecked(true);

    cgOptions =
        MakeGroup(this, QStringLiteral("cgOptions"), QStringLiteral("Options"), ScaledRect(1138, 468, 133, 173));
    for (int i = 0; i < int(OptionItems.size()); ++i) {
        auto *item = new QCheckBox(QString::fromUtf16(OptionItems[i]), cgOptions);
        item->setObjectName(QStringLiteral("cgOptionsItem%1").arg(i));
        cgOptions->layout()->addWidget(item);
        cgOptionsItems[i] = item;
        connect(item, &QCheckBox::clicked, this, [this, i] { Guarded([this, i] { cgOptionsItemClick(i); }); });
    }

    btnLaunch = new QPushButton(QStringLiteral("PLAY"), this);
    btnLaunch->setObjectName(QStringLiteral("btnLaunch"));
    btnLaunch->setFont(LauncherFont(24));
    btnLaunch->setGeometry(ScaledRect(560, 560, 182, 101));
    QPalette playPalette = btnLaunch->palette();
    playPalette.setColor(QPalette::ButtonText, QColor(245, 245, 245));
    // A deep red face keeps the light text readable in the light look too.
    playPalette.setColor(QPalette::Button, QColor(122, 20, 28));
    btnLaunch->setPalette(playPalette);
    // Windows' own styles draw buttons from the theme and ignore the
    // palette (light text on a white face); Fusion paints the red face.
    auto *playStyle = QStyleFactory::create(QStringLiteral("Fusion"));
    playStyle->setParent(btnLaunch);
    btnLaunch->setStyle(playStyle);

    // Keyboard focus: EDU list, its button, mode, options, REX list, its
    // button, engine, PLAY. The groups take focus through their items.
    QList<QWidget *> focusOrder{lbEduVersions, btnUpdateEDU};
    for (QAbstractButton *item : rgGameModeItems->buttons())
        focusOrder.append(item);
    for (QCheckBox *item : cgOptionsItems)
        focusOrder.append(item);
    focusOrder << lbRexVersions << btnUpdateRex;
    for (QAbstractButton *item : rgEngineItems->buttons())
        focusOrder.append(item);
    focusOrder.append(btnLaunch);
    for (qsizetype i = 0; i + 1 < focusOrder.size(); ++i)
        setTabOrder(focusOrder[i], focusOrder[i + 1]);

    connect(rgEngineItems, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            Guarded([this] { rgEngineSelectionChanged(); });
    });
    connect(rgGameModeItems, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            Guarded([this] { rgGameModeSelectionChanged(); });
    });
    connect(btnUpdateEDU, &QPushButton::clicked, this, [this] { Guarded([this] { btnUpdateEDUClick(); }); });
    connect(btnUpdateRex, &QPushButton::clicked, this, [this] { Guarded([this] { btnUpdateRexClick(); }); });
    connect(btnLaunch, &QPushButton::clicked, this, [this] { Guarded([this] { btnLaunchClick(); }); });
}

void TfrmMain::ShowLogo()
{
    // Scaled for the screen's pixels, and told so: without its device pixel
    // ratio the pixmap would be laid out at its pixel size and cropped by the
    // label at 150% or 200%.
    const qreal ratio = devicePixelRatioF();
    QPixmap logo =
        QPixmap::fromImage(LogoImage()).scaled(imgLogo->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo.setDevicePixelRatio(ratio);
    imgLogo->setPixmap(logo);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A move to a screen of another scale needs the logo made again.
    if (QWindow *window = windowHandle(); window && !screenWatched_) {
        screenWatched_ = true;
        connect(window, &QWindow::screenChanged, this, [this] { ShowLogo(); });
    }
    ShowLogo();
}

void TfrmMain::FitToContent()
{
    for (QWidget *control :
         std::initializer_list<QWidget *>{btnUpdateEDU, btnUpdateRex, rgEngine, rgGameMode, cgOptions})
        SizeToContent(control);

    // Narrow the title's letters where it would not fit its label.
    QFont titleFont = LauncherFont(32);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(lblTitle->text()) + 2 * lblTitle->margin();
    if (titleWidth > lblTitle->width())
        titleFont.setStretch(qMax(50, lblTitle->width() * 100 / titleWidth));
    lblTitle->setFont(titleFont);
}

void TfrmMain::Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const Error &error) {
        Prompt().showError(error.message());
    } catch (const std::exception &error) {
        Prompt().showError(QString::fromLocal8Bit(error.what()));
    }
}

QString TfrmMain::executablePath() const
{
    return state_.choices.layout().executable(state_.choices.engine);
}

QString TfrmMain::modFolder() const
{
    return state_.choices.layout().modDir();
}

void TfrmMain::FormCreate()
{
    bool completed = false;
    Guarded([this, &completed] {
        RunStartup(state_);
        completed = true;
    });
    // A failure outside the networked stages (settings, runtime files) has
    // been shown; a window opened now would be half-started, so the launcher
    // ends instead.
    if (!completed)
        RequestTerminate();
    ShowStartupState();
}

void TfrmMain::ShowStartupState()
{
    FitToContent(); // the launcher's font is registered by now
    setWindowTitle(ApplicationTitle + QStringLiteral(" v") + VersionForCaption(FileVersion()));
    ShowChoices();
    ShowReleaseList(lbEduVersions, state_.eduVersions, state_.installed.edu);
    ShowReleaseList(lbRexVersions, state_.rexVersions, state_.installed.rex);
    btnUpdateEDU->setEnabled(state_.online);
    btnUpdateRex->setEnabled(state_.online);
}

void TfrmMain::ShowChoices()
{
    // Checking a control runs its handler, which records the same choice.
    const PlayerChoices choices = state_.choices;
    rgEngineItems->button(int(choices.engine))->setChecked(true);
    rgGameModeItems->button(int(choices.mode))->setChecked(true);
    for (int i = 0; i < int(OptionKeys.size()); ++i)
        cgOptionsItems[i]->setChecked((choices.options & (1u << i)) != 0);
}

void TfrmMain::LoadConfig()
{
    LoadPlayerChoices(state_.configFile, state_.choices);
    ShowChoices();
}

void TfrmMain::SaveConfig()
{
    if (state_.configFile.isEmpty()) // the start-up sequence never ran
        return;
    SavePlayerChoices(state_.configFile, state_.choices);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    Guarded([this] { FormClose(); });
    event->accept();
}

void TfrmMain::FormClose()
{
    RemoveFontRegistration();
    SaveConfig();
}

void TfrmMain::FormDestroy()
{
    // After an update the files beside the program belong to the new
    // launcher, which runs already.
    if (!state_.handedOverToUpdate)
        DeleteEmbeddedFiles();
}

void TfrmMain::rgEngineSelectionChanged()
{
    const int checked = rgEngineItems->checkedId();
    if (checked >= 0 && checked < int(EngineTexts.size()))
        state_.choices.engine = Engine(checked);
}

void TfrmMain::rgGameModeSelectionChanged()
{
    const int checked = rgGameModeItems->checkedId();
    if (checked >= 0 && checked < int(ModeTexts.size()))
        state_.choices.mode = Mode(checked);
}

void TfrmMain::cgOptionsItemClick(int index)
{
    if (cgOptionsItems[index]->isChecked())
        state_.choices.options |= 1u << index;
    else
        state_.choices.options &= ~(1u << index);
}

void TfrmMain::btnLaunchClick()
{
    // The window closes (saving the settings) whether or not the game
    // started; a start failure is shown once the window is gone.
    try {
        LaunchGame(LaunchStateOf(state_.choices));
    } catch (const Error &error) {
        launchError_ = error.message();
    }
    close();
}

void TfrmMain::ShowInstalled(Component component, const QString &release)
{
    QString &recorded = component == Component::Edu ? state_.installed.edu : state_.installed.rex;
    recorded = RecordedVersion(release);
    MarkInstalledRelease(component == Component::Edu ? lbEduVersions : lbRexVersions, recorded);
    Prompt().showMessage(NowInstalledMessage(component, release));
    // Written after the message: the install itself succeeded even when the
    // settings file then cannot be written, which a box of its own says.
    RecordAfterInstall(state_.configFile, component, release);
}

void TfrmMain::btnUpdateEDUClick()
{
    const QListWidgetItem *selected = lbEduVersions->currentItem();
    if (!selected || !selected->isSelected())
        return;
    const ControlsDisabled busy{btnUpdateEDU, btnUpdateRex, btnLaunch};
    // The player asked for this install: a slow answer can be cancelled,
    // not skipped.
    const ScopedRequiredNetworkWait required;
    state_.online = IsOnline();
    if (state_.online) {
        const auto installed =
            InstallEdu(modFolder(), state_.eduVersions ? &*state_.eduVersions : nullptr, selected->text());
        if (installed)
            ShowInstalled(Component::Edu, installed->Name);
    } else
        Prompt().showMessage(QStringLiteral("No internet connection. Must be online to download an EDU."));
}

void TfrmMain::btnUpdateRexClick()
{
    const QListWidgetItem *selected = lbRexVersions->currentItem();
    if (!selected || !selected->isSelected())
        return;
    const ControlsDisabled busy{btnUpdateEDU, btnUpdateRex, btnLaunch};
    // The player asked for this install: a slow answer can be cancelled,
    // not skipped.
    const ScopedRequiredNetworkWait required;
    state_.online = IsOnline();
    if (state_.online) {
        const auto installed =
            InstallRex(gameDir(), state_.rexVersions ? &*state_.rexVersions : nullptr, selected->text());
        if (installed)
            ShowInstalled(Component::Rex, installed->Name);
    } else
        Prompt().showMessage(QStringLiteral("No internet connection. Must be online to download REX."));
}

} // namespace vyo
