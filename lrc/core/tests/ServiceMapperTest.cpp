// Numbers and names of services and callbacks, and the message types they map to.
#include <gtest/gtest.h>

#include "lrc/core/HLAServiceID.h"
#include "lrc/core/HLAServiceMapper.h"

using zorv::HLAServiceMapper;

// Pins the numbering at its edges: the first group marker, the last named callback at 203, and 204
// and 205 behind it, which must give an empty name. The streamed id tells which row failed, since
// EXPECT_EQ lets the loop go on.
TEST(ServiceMapper, NamesFollowTheNumbers) {
  struct Row {
    unsigned id;
    const wchar_t* name;
  };
  const Row rows[] = {
      {0, L" "},  // the first group marker answers one blank
      {1, L"createFederationExecution"},
      {18, L"connect"},
      {94, L"AUXILIARY_SERVICES"},
      {147, L"decodeRegionHandle"},
      {148, L"CGT_FEDRATION_MANAGEMENT"},
      {164, L"connectionLost"},
      {203, L"requestRetraction"},
      {204, L""},
      {205, L""},
  };
  for (const Row& row : rows) EXPECT_EQ(row.name, HLAServiceMapper::getHLAserviceName(row.id)) << row.id;
  EXPECT_EQ(zorv::SID_connectionLost, 164u);
  EXPECT_EQ(zorv::SID_evokeCallback, 130u);
}

TEST(ServiceMapper, MessageTypesMapToServicesAndCallbacks) {
  const HLAServiceMapper mapper;
  struct Row {
    unsigned type;
    unsigned service;
    unsigned callback;
  };
  // Zero stands for no service or no callback: type 1 has only service 18, type 4 only callback
  // 164, and 100000 has neither. Types 89 and 136 share callback 178.
  const Row rows[] = {
      {0, 0, 0},      {1, 18, 0},    {4, 0, 164},    {19, 0, 149},  {87, 36, 177},  {88, 36, 177},
      {89, 37, 178},  {127, 78, 203}, {136, 92, 178}, {213, 0, 0},  {214, 0, 0},    {100000, 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.service, mapper.getHLAserviceIDforMsg(row.type)) << row.type;
    EXPECT_EQ(row.callback, mapper.getHLAcallbackIDforMsg(row.type)) << row.type;
  }
}
