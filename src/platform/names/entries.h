// The entries of one directory: their host names in bytewise order, their
// DOS names, and what the DOS view makes of their facts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/names/dos_names.h"
#include "platform/host/files.h"
#include "platform/names/name_store.h"

// An entry: where its host name is, and its DOS name. Nothing else is kept
// for it; its facts are asked of the host when it is looked at.
using HostEntry = NamedEntry;

// What the host tells of an entry, in the DOS view.
struct EntryFacts {
  uint8_t Attr = 0;
  int64_t Size = 0;
  int64_t ModifyTime = 0;  // seconds since the epoch
  host::FileId Identity;
};

// The names of one directory, read and named once and shared by every
// listing of it: its host names and its entries in bytewise order of them.
struct NameTable {
  host::FileId Identity;
  int64_t Stamp = 0;  // the directory's modification time when it was read
  NameStore Store;
  std::unique_ptr<HostEntry[]> Entries;
  size_t Count = 0;
  size_t Bytes = 0;  // what the names and the entries take
  // The directory could not be read: these are only the names typed in it.
  bool OnlyTyped = false;
};

// Sorts `entries` in bytewise order of their host names in `store`, as
// strcmp orders them (bytes unsigned, a name before those it begins). Their
// DOS text is used while they are sorted and left blank. `checkBreak`, when
// given, is called now and then.
void SortByHostName(std::span<HostEntry> entries, const NameStore& store, void (*checkBreak)());
// The DOS view of what the host tells of an entry.
EntryFacts FactsOfHostEntry(const host::Facts& facts);
// Reads and sorts the names `readNames` gives and names them with `namer`; null
// when they cannot be read. `checkBreak`, when given, is called now and then.
std::shared_ptr<NameTable> NameEntries(const host::FileId& identity, int64_t stamp,
                                       const std::function<bool(host::NameSink&)>& readNames, DosNamer& namer,
                                       void (*checkBreak)());
