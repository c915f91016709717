#include "Forms.Main.h"

#include "EmbeddedFiles.h"
#include "EngineTable.h"
#include "GameFolder.h"
#include "GameLaunch.h"
#include "IniFile.h"
#include "SteamGameDir.h"
#include "components/Rex.h"
#include "components/VYO.Veyra.h"
#include "download/Online.h"
#include "dxvk/VYO.Dxvk.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "platform/Paths.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "platform/Version.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vyo {

namespace {

const QString VendorName = QStringLiteral("Veyra Online Team");
const QString ApplicationTitle = QStringLiteral("Veyra Online Launcher");
const QString FontFamily = QStringLiteral("Josefin Sans");
const QString MainSection = QStringLiteral("Main");
const QString OptionsSection = QStringLiteral("Options");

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

    btnUpdateEDU = new QPushButton(QStringLiteral("Update EDU"), this);
    btnUpdateEDU->setObjectName(QStringLiteral("btnUpdateEDU"));
    btnUpdateEDU->setGeometry(ScaledRect(30, 388, 132, 38));

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(ScaledRect(552, 192, 200, 200));
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setPixmap(
        QPixmap(QStringLiteral(":/images/logo.png"))
            .scaled(imgLogo->size() * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    lblRexVersions = new QLabel(QStringLiteral("REX"), this);
    lblRexVersions->setObjectName(QStringLiteral("lblRexVersions"));
    lblRexVersions->setGeometry(ScaledRect(1188, 164, 36, 28));

    lbRexVersions = new QListWidget(this);
    lbRexVersions->setObjectName(QStringLiteral("lbRexVersions"));
    lbRexVersions->setSelectionMode(QAbstractItemView::SingleSelection);
    lbRexVersions->setGeometry(ScaledRect(1128, 196, 152, 184));

    btnUpdateRex = new QPushButton(QStringLiteral("Update REX"), this);
    btnUpdateRex->setObjectName(QStringLiteral("btnUpdateRex"));
    btnUpdateRex->setGeometry(ScaledRect(1142, 388, 129, 38));

    rgEngine = MakeGroup(this, QStringLiteral("rgEngine"), QStringLiteral("Engine"), ScaledRect(23, 516, 87, 129));
    rgEngineItems = new QButtonGroup(rgEngine);
    for (int i = 0; i < int(Engines.size()); ++i) {
        auto *item = new QRadioButton(QString::fromUtf16(Engines[i].item), rgEngine);
        item->setObjectName(QStringLiteral("rgEngineItem%1").arg(i));
        rgEngine->layout()->addWidget(item);
        rgEngineItems->addButton(item, i);
    }
    rgEngineItems->button(0)->setChecked(true);

    rgGameMode = MakeGroup(this, QStringLiteral("rgGameMode"), QStringLiteral("Mode"), ScaledRect(150, 516, 149, 129));
    rgGameModeItems = new QButtonGroup(rgGameMode);
    for (int i = 0; i < int(Modes.size()); ++i) {
        auto *item = new QRadioButton(QString::fromUtf16(Modes[i]), rgGameMode);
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

void TfrmMain::FormCreate()
{
    Guarded([this] { RunCreateStages(); });
}

void TfrmMain::RunCreateStages()
{
    // 1-2. Settings location.
    QCoreApplication::setOrganizationName(VendorName);
    configFile = JoinPath(ConfigDir(VendorName, ApplicationTitle), QStringLiteral("config.ini"));

    // 3. Runtime files beside the program, font registered.
    ExtractEmbeddedFiles();
    FitToContent(); // now that the launcher's font is there

    // 4. Connectivity, probed once for the whole start-up.
    online = IsOnline();

    // 5. Caption with the program's version.
    setWindowTitle(windowTitle() + QStringLiteral(" v") + VersionForCaption(FileVersion()));

    // 6. Settings.
    LoadConfig();

    // 7. Game folder: from the settings, from Steam, or picked by the player.
    if (!SettleGameFolder(
            rtwDir, [this] { SaveConfig(); }, FindSteamGameDir)) {
        RequestTerminate();
        return;
    }

    // 8. REX.
    if (!IsRexInstalled(rtwDir)) {
        if (!online) {
            Prompt().showError(QStringLiteral("In order to download REX, an internet connection is required. "
                                              "Please go online and try again."));
            RequestTerminate();
            return;
        }
        if (!Prompt().askYesNo(QStringLiteral("REX not found. Would you like to download REX?"),
                               UserPrompt::Kind::Confirmation)) {
            RequestTerminate();
            return;
        }
        NetworkStage([this] { InstallRex(rtwDir, nullptr, QString()); });
    }

    // 9. DXVK, at every start.
    NetworkStage([this] { EnsureDxvk(rtwDir); });

    // 10. The base installation with its first EDU set.
    if (!IsVeyraInstalled(rtwDir)) {
        if (!online) {
            Prompt().showError(QStringLiteral("In order to download Veyra, an internet connection is required. "
                                              "Please go online and try again."));
            RequestTerminate();
            return;
        }
        NetworkStage([this] {
            InstallVeyra(rtwDir);
            // A base installation that failed to unpack leaves no "veyra"
            // folder (and has asked the launcher to end): no EDU set to add.
            if (IsVeyraInstalled(rtwDir))
                InstallEdu(JoinPath(rtwDir, QStringLiteral("veyra")), nullptr, QString());
        });
    }

    // 11-12. The versions the player can switch to.
    if (online) {
        NetworkStage([this] {
            eduVersions = GetEduVersions();
            for (const ReleaseEntry &entry : *eduVersions)
                lbEduVersions->addItem(entry.Name);
        });
        NetworkStage([this] {
            rexVersions = GetRexVersions();
            for (const ReleaseEntry &entry : *rexVersions)
                lbRexVersions->addItem(entry.Name);
        });
    } else {
        btnUpdateEDU->setEnabled(false);
        Prompt().showMessage(
            QStringLiteral("Note: No internet connection detected.\r\nUnable to update EDU and REX versions."));
        btnUpdateRex->setEnabled(false);
    }

    // 13-14. Derived folders, then the settings again.
    SetDerivedFolders();
    LoadConfig();
}

void TfrmMain::NetworkStage(const std::function<void()> &stage)
{
    try {
        stage();
    } catch (const Error &error) {
        Prompt().showError(error.message());
    }
}

void TfrmMain::SetDerivedFolders()
{
    modDir = JoinPath(rtwDir, QStringLiteral("veyra"));
    dataDir = JoinPath(modDir, QStringLiteral("data"));
    vyoBackupDir = JoinPath(modDir, QStringLiteral("vyo game edu backup"), QStringLiteral("common"));
    spBackupDir = JoinPath(modDir, QStringLiteral("sp game edu backup"), QStringLiteral("common"));
    mpBackupDir = JoinPath(modDir, QStringLiteral("mp game edu backup"), QStringLiteral("common"));
    censoredDataDir = JoinPath(modDir, QStringLiteral("Modesty"), QStringLiteral("Censored"), QStringLiteral("Data"));
    defaultDataDir = JoinPath(modDir, QStringLiteral("Modesty"), QStringLiteral("Default"), QStringLiteral("Data"));
}

QString TfrmMain::ExePathFor(int engineIndex) const
{
    return JoinPath(rtwDir, EngineExecutable(engineIndex));
}

void TfrmMain::LoadConfig()
{
    const IniFile ini = IniFile::Load(configFile);
    rtwDir = ini.readString(MainSection, QStringLiteral("RTW Directory"));

    const int storedEngine = EngineIndex(ini.readString(MainSection, QStringLiteral("Engine"), QStringLiteral("REX")));
    if (storedEngine >= 0)
        engine = storedEngine;
    // The executable always follows the selected engine, also when the stored
    // text was unknown and the previous engine stays selected.
    exePath = ExePathFor(engine);
    rgEngineItems->button(engine)->setChecked(true);

    const int storedMode =
        ModeIndex(ini.readString(MainSection, QStringLiteral("Mode"), QStringLiteral("Veyra Online")));
    if (storedMode >= 0)
        mode = storedMode;
    rgGameModeItems->button(mode)->setChecked(true);

    for (int i = 0; i < int(OptionKeys.size()); ++i) {
        const bool checked = ini.readBool(OptionsSection, QString::fromUtf16(OptionKeys[i]));
        cgOptionsItems[i]->setChecked(checked);
        if (checked)
            options |= 1u << i;
        else
            options &= ~(1u << i);
    }
}

void TfrmMain::SaveConfig()
{
    if (configFile.isEmpty()) // the start-up sequence never ran
        return;
    IniFile ini = IniFile::Load(configFile);
    ini.writeString(MainSection, QStringLiteral("RTW Directory"), rtwDir);
    ini.writeString(MainSection, QStringLiteral("Engine"), rgEngineItems->checkedButton()->text());
    ini.writeString(MainSection, QStringLiteral("Mode"), rgGameModeItems->checkedButton()->text());
    for (int i = 0; i < int(OptionKeys.size()); ++i)
        ini.writeBool(OptionsSection, QString::fromUtf16(OptionKeys[i]), cgOptionsItems[i]->isChecked());
    ini.save(configFile);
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
    DeleteEmbeddedFiles();
}

void TfrmMain::rgEngineSelectionChanged()
{
    engine = rgEngineItems->checkedId();
    if (engine >= 0 && engine < int(Engines.size()))
        exePath = ExePathFor(engine);
}

void TfrmMain::rgGameModeSelectionChanged()
{
    mode = rgGameModeItems->checkedId();
}

void TfrmMain::cgOptionsItemClick(int index)
{
    if (cgOptionsItems[index]->isChecked())
        options |= 1u << index;
    else
        options &= ~(1u << index);
}

void TfrmMain::btnLaunchClick()
{
    GameLaunchState state;
    state.mode = mode;
    state.engine = engine;
    state.options = options;
    state.exePath = exePath;
    state.rtwDir = rtwDir;
    state.modDir = modDir;
    state.dataDir = dataDir;
    state.vyoBackupDir = vyoBackupDir;
    state.spBackupDir = spBackupDir;
    state.mpBackupDir = mpBackupDir;
    state.censoredDataDir = censoredDataDir;
    state.defaultDataDir = defaultDataDir;

    // The window closes (saving the settings) whether or not the game
    // started; a start failure is shown once the window is gone.
    try {
        LaunchGame(state);
    } catch (const Error &error) {
        launchError_ = error.message();
    }
    close();
}

void TfrmMain::btnUpdateEDUClick()
{
    const QListWidgetItem *selected = lbEduVersions->currentItem();
    if (!selected || !selected->isSelected())
        return;
    online = IsOnline();
    if (online)
        InstallEdu(modDir, eduVersions ? &*eduVersions : nullptr, selected->text());
    else
        Prompt().showMessage(QStringLiteral("No internet connection. Must be online to download an EDU."));
}

void TfrmMain::btnUpdateRexClick()
{
    const QListWidgetItem *selected = lbRexVersions->currentItem();
    if (!selected || !selected->isSelected())
        return;
    online = IsOnline();
    if (online)
        InstallRex(rtwDir, rexVersions ? &*rexVersions : nullptr, selected->text());
    else
        Prompt().showMessage(QStringLiteral("No internet connection. Must be online to download REX."));
}

} // namespace vyo
