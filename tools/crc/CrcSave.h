#pragma once
// What crc keeps of federation saves and restores: the save under way with the images that
// came in, the completed saves by label (each federate's image and a snapshot of crc's own
// tables), and the restore under way.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/crc/CrcFederation.h"

namespace zorv::crc {

// One federate's part of a save.
struct SavedFederate {
  std::wstring name;
  std::wstring type;
  std::vector<unsigned char> image;
};

// crc's own federation tables as they were when the federation was saved.
struct TablesSnapshot {
  unsigned nextFederate = 2;
  std::map<unsigned, Member> members;
  std::map<unsigned, std::set<unsigned>> momKnowers;
  std::map<std::wstring, SyncPoint> syncPoints;
  std::map<std::uint32_t, ObjectRecord> objects;
  std::map<std::wstring, std::uint32_t> objectNames;
  std::map<std::wstring, unsigned> reservations;
};

struct CompletedSave {
  std::map<unsigned, SavedFederate> federates;
  TablesSnapshot tables;
};

struct SaveRun {
  std::wstring label;
  bool timed = false;
  // Participant -> rti1516e::SaveStatus.
  std::map<unsigned, unsigned> status;
  std::map<unsigned, SavedFederate> images;
};

struct RestoreRun {
  std::wstring label;
  // Current handle -> the saved federate it becomes.
  std::map<unsigned, unsigned> becomes;
  // Current handle -> rti1516e::RestoreStatus.
  std::map<unsigned, unsigned> status;
  bool imagesSent = false;
};

struct SaveBook {
  std::unique_ptr<SaveRun> save;
  std::unique_ptr<RestoreRun> restore;
  std::map<std::wstring, CompletedSave> saves;
  // Members whose next restore image goes out one byte short (a control command).
  std::set<unsigned> damageNextImage;
  // The number of the last save initiated; each initiation carries its own in its request tag,
  // which the members' save-begun notices repeat.
  std::uint32_t lastSave = 0;
};

}  // namespace zorv::crc
