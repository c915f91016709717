#pragma once

#include <QString>

namespace vyo {

// The engines the launcher can start, in the order of the engine choice.
enum class Engine { Rex, Rome, BI };

// The modes of play, in the order of the mode choice. Each mode has its own
// EDU set in the modification folder.
enum class Mode { VeyraOnline, SinglePlayer, Custom };

// Every name inside the game folder, spelled once. A value: it only joins
// paths and never looks at the disk.
//
//   <game>/REX.exe, RomeTW.exe, RomeTW-BI.exe        the engines
//   <game>/veyra                                     the modification
//   <game>/veyra/data                                where PLAY copies to
//   <game>/veyra/<vyo|sp|mp> game edu backup/common  the EDU set of a mode
//   <game>/veyra/<...> game edu backup/bi            its BI additions
//   <game>/veyra/Modesty/<Default|Censored>/Data     the modesty variants
class GameFolderLayout
{
public:
    GameFolderLayout() = default;
    explicit GameFolderLayout(QString gameDir);

    const QString &gameDir() const { return gameDir_; }

    // The executable of `engine` in the game folder.
    QString executable(Engine engine) const;
    // REX's executable: present exactly when REX is installed.
    QString rexExecutable() const { return executable(Engine::Rex); }
    // The original game's executable: the mark of a Rome: Total War folder.
    QString romeExecutable() const { return executable(Engine::Rome); }

    QString modDir() const;
    QString dataDir() const;
    // The EDU set PLAY copies for `mode` ("...\<mode> game edu backup\common"),
    // and the folder beside it that engine BI adds on top.
    QString eduSet(Mode mode) const;
    QString eduSetBiAdditions(Mode mode) const;
    // The modesty variant PLAY copies onto the modification folder.
    QString modestyData(bool censored) const;

    // Names as they appear in their parent folder.
    static QString ExecutableName(Engine engine);
    static QString ModFolderName();       // "veyra", inside the game folder
    static QString OnlineEduBackupName(); // "vyo game edu backup", inside the modification folder

private:
    QString gameDir_;
};

} // namespace vyo
