// The emulated QOR module: its application, data objects, certificate file, and the
// signing of sales and reports.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"
#include "crypto.h"
#include "folder_lock.h"
#include "module_state.h"
#include "requests.h"

namespace qorsim {

struct Apdu;

struct CardAnswer {
    std::uint16_t status = 0;
    Bytes data;
};

// A status word as the traces show it, e.g. "6A 80".
std::string StatusWordText(std::uint16_t status);

class EmulatedCard {
public:
    // Cold start: the state folder is locked for this process, what killed writers left
    // there removed, the module's files read (or created for a fresh module), and no
    // application or file selected. False with a reason when the folder is in use by another
    // process or the files are unusable.
    bool PowerOn(int generation, std::string& problem);
    // The cold start that the emulator's settings ask for: QORSIM_GENERATION's module, refused
    // when that or a fault variable is malformed. False with a reason (also for a failure
    // thrown while the files are read or made), the card left unpowered.
    bool PowerOnFromSettings(std::string& problem);
    void PowerOff() noexcept;
    // Warm reset: powered, selection forgotten.
    void Reset() noexcept;
    // A child forked from a process with a powered card has no card: only the process that
    // locked the folder may write there.
    bool Powered() const noexcept { return powered_ && folderLock_.HeldByThisProcess(); }
    int Generation() const noexcept { return generation_; }

    CardAnswer Process(ByteView command);

private:
    CardAnswer Select(const Apdu& apdu);
    CardAnswer GetData(const Apdu& apdu) const;
    CardAnswer ReadBinary(const Apdu& apdu) const;
    CardAnswer SignTransaction(const Apdu& apdu);
    CardAnswer SignReport(const Apdu& apdu);

    Bytes InformationObject() const;
    Bytes BookedMonthsObject() const;
    bool Save(const ModuleState& next) const;
    bool LoadOrCreate(std::string& problem);
    bool CreateModule(const std::string& keyPath, const std::string& certificatePath, const std::string& statePath,
                      std::string& problem);

    FolderLock folderLock_;
    std::string directory_;
    int generation_ = 2;
    ModuleState state_;
    SigningKey key_;
    Bytes certificate_;
    bool powered_ = false;
    bool applicationSelected_ = false;
    bool certificateSelected_ = false;
};

}  // namespace qorsim
