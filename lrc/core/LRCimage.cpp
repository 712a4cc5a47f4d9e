// The federate state image: the LRC's own block ("LRCSAVE") and the blocks of every component
// of the stack behind it, in a fixed order. The image leaves the federate for the CRC, which
// keeps it unread, and comes back for a restore; every count and string in it is checked
// against the bytes left before it is read.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lrc/core/FederateStack.h"
#include "lrc/core/ImageHead.h"
#include "lrc/core/LRC.h"
#include "lrc/core/SaveRestoreLRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgQueue.h"
#include "messages/RTImessageFactory.h"
#include "runtime/ByteReader.h"
#include "runtime/Logger.h"
#include "runtime/Utilities.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// The head is rebuilt from the live members on each call, so savedSize and save agree only while
// the federate's state stands still between them. Each switch has a fixed bit that restore tests
// with the same mask: object class relevance and exception reporting together add 0x80 and 0x01,
// or 0x81.
ImageHead LRC::head() const {
  ImageHead own;
  own.federate = m_federateHandle;
  own.federateName = m_federateName;
  if (m_switchObjectClassRelevance.load()) own.switches |= 0x80;
  if (m_switchAttributeScope.load()) own.switches |= 0x40;
  if (m_switchAttributeRelevance.load()) own.switches |= 0x20;
  if (m_switchInteractionRelevance.load()) own.switches |= 0x10;
  if (m_switchConveyProducingFederate.load()) own.switches |= 0x08;
  if (m_switchConveyRegionDesignatorSets.load()) own.switches |= 0x04;
  if (m_switchServiceReporting.load()) own.switches |= 0x02;
  if (m_switchExceptionReporting.load()) own.switches |= 0x01;
  // These bits announce which optional blocks follow. They must be set under the same conditions
  // that save uses to write those blocks, because restore compares them with its own stack before
  // it reads on.
  if (m_stack->useTimeManagement() && m_stack->timeManager()) own.components |= ImageHead::kTimeBit;
  if (m_stack->ddm()) own.components |= ImageHead::kDdmBit;
  if (m_mom.load()) own.components |= ImageHead::kMomBit;
  own.syncPoints = m_syncPoints;
  own.joinedHandles = m_joinedHandles;
  own.joinedNames = m_joinedNames;
  return own;
}

std::uint32_t LRC::savedSize() const {
  // The sum is kept in 64 bits so that large components cannot wrap it round to a small size.
  std::uint64_t size = head().encodedSize();
  if (const DMmgrLRC* declarations = m_stack->declarationManager()) size += declarations->savedSize();
  if (const OMmgrLRC* objects = m_stack->objectManager()) size += objects->savedSize();
  if (const DDM* ddm = m_stack->ddm()) size += ddm->savedSize();
  size += m_factory->savedSize();
  if (m_stack->useTimeManagement())
    if (const TimeMgrLRC* time = m_stack->timeManager()) size += time->savedSize();
  if constexpr (kHasMom) {
    if (const MOM_LRC* mom = m_mom.load()) size += mom->savedSize();
  }
  size += m_callbackQueue->savedSize();
  // With no save or restore under way, an empty head is still counted, because save writes one in
  // that case too.
  size += m_saveRestore ? m_saveRestore->savedSize() : SaveRestoreLRC::kHeadSize;
  // The total is capped, not truncated: a sum of 0x100000010 would otherwise come out as 16 and
  // pass for a tiny image.
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// Returns the size on success and 0 when a block could not be written. A null or short buffer
// gives the size negated in unsigned arithmetic: 100 bytes needed comes back as 4294967196. A
// caller must therefore compare the result with the expected size, not just test it for non-zero.
std::uint32_t LRC::save(void* buffer, std::uint32_t capacity) const {
  const std::uint32_t size = savedSize();
  if (!buffer || size > capacity) return 0u - size;
  const ImageHead own = head();
  const std::uint32_t headSize = own.encode(buffer, size);
  if (headSize == 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  ByteWriter w(buffer, size);
  w.skip(headSize);
  const TimeMgrLRC* time = m_stack->useTimeManagement() ? m_stack->timeManager() : nullptr;
  const DDM* ddm = m_stack->ddm();
  const MOM_LRC* mom = m_mom.load();

  // Each component writes into the capacity still free and must write exactly its size.
  auto block = [&](std::uint32_t expected, auto&& write) {
    if (!w.ok()) return false;
    const std::uint32_t at = static_cast<std::uint32_t>(w.offset());
    const std::uint32_t written = static_cast<std::uint32_t>(write(out + at, size - at));
    // The image holds no table of offsets: restore finds each block where the one before it ended.
    // A component that wrote more or less than it announced would shift all that follows, so the
    // save is given up.
    return written == expected && w.skip(written);
  };
  const DMmgrLRC* declarations = m_stack->declarationManager();
  const OMmgrLRC* objects = m_stack->objectManager();
  // savedSize leaves an absent manager out of the sum, but an image cannot be written without
  // these two blocks.
  if (!declarations || !objects) return 0;
  // The order from here down is the format itself: declarations, objects, DDM, factory, time, MOM,
  // callback queue, incoming queue. restore reads in the same order, so a block added or moved
  // here must be added or moved there too.
  if (!block(declarations->savedSize(), [&](void* p, std::uint32_t n) { return declarations->save(p, n); })) return 0;
  if (!block(objects->savedSize(), [&](void* p, std::uint32_t n) { return objects->save(p, n); })) return 0;
  if (ddm && !block(ddm->savedSize(), [&](void* p, std::uint32_t n) { return ddm->save(p, n); })) return 0;
  if (!block(m_factory->savedSize(), [&](void* p, std::uint32_t n) { return m_factory->save(p, n); })) return 0;
  if (time && !block(time->savedSize(), [&](void* p, std::uint32_t n) { return time->save(p, n); })) return 0;
  if constexpr (kHasMom) {
    if (mom && !block(mom->savedSize(), [&](void* p, std::uint32_t n) { return mom->save(p, n); })) return 0;
  }
  if (!block(m_callbackQueue->savedSize(), [&](void* p, std::uint32_t n) { return m_callbackQueue->save(p, n); }))
    return 0;
  if (m_saveRestore) {
    if (!block(m_saveRestore->savedSize(), [&](void* p, std::uint32_t n) { return m_saveRestore->save(p, n); }))
      return 0;
  } else {
    // No save under way: no held message.
    unsigned char empty[SaveRestoreLRC::kHeadSize] = {};
    // The zeroed head with its signature has exactly the length that savedSize counted for this
    // case.
    std::memcpy(empty, SaveRestoreLRC::SAVE_SIGNATURE, sizeof SaveRestoreLRC::SAVE_SIGNATURE);
    w.writeBytes(empty, sizeof empty);
  }
  return w.ok() && w.offset() == size ? size : 0;
}

// Up to the component checks a refusal leaves the federate untouched. After them the members are
// replaced one by one, and a later failure returns false with part of the state already new. That
// is why restoreKeepingCopy takes a copy first and rolls back to it.
bool LRC::restore(const void* data, std::uint32_t length) {
  const char* const source = "LRC.restore";
  auto fail = [&](unsigned number, const char* part = nullptr) {
    // A fault without a message number is returned without a log entry.
    if (number == 0) return false;
    if (part)
      m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, number, part);
    else
      m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, number);
    return false;
  };
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // The LRC's own block is read whole before anything is replaced.
  ImageHead image;
  ImageHead::Fault fault;
  const std::uint32_t headSize = image.decode(data, length, fault);
  if (headSize == 0) return fail(fault.text, fault.part);
  TimeMgrLRC* time = m_stack->useTimeManagement() ? m_stack->timeManager() : nullptr;
  DDM* ddm = m_stack->ddm();
  MOM_LRC* mom = m_mom.load();
  const bool imageTime = (image.components & ImageHead::kTimeBit) != 0;
  const bool imageDdm = (image.components & ImageHead::kDdmBit) != 0;
  const bool imageMom = (image.components & ImageHead::kMomBit) != 0;
  // An optional component must exist on both sides or on neither. If only the image had it, its
  // bytes would be handed to the next component; if only the stack had it, it would read a block
  // meant for another.
  if (imageTime != (time != nullptr)) return fail(imageTime ? ltxt::IMAGE_HAS_TIME : ltxt::IMAGE_LACKS_TIME);
  if (imageDdm != (ddm != nullptr)) return fail(imageDdm ? ltxt::IMAGE_HAS_DDM : ltxt::IMAGE_LACKS_DDM);
  if (imageMom != (mom != nullptr)) return fail(imageMom ? ltxt::IMAGE_HAS_MOM : ltxt::IMAGE_LACKS_MOM);
  // None of the low five bits may be set: an image that announces something there is refused
  // before any state changes.
  if ((image.components & 0x1F) != 0) return fail(ltxt::SAVED_BLOCK_UNUSABLE, "components");
  const std::uint32_t federate = image.federate;
  const unsigned char switches = image.switches;

  // The handle may differ from the one held until now. This method tells only the factory's
  // restore about it; the callers compare the handle before and after and pass a change on through
  // changeFederateHandle.
  m_federateHandle = federate;
  m_federateName = image.federateName;
  m_switchObjectClassRelevance = (switches & 0x80) != 0;
  m_switchAttributeScope = (switches & 0x40) != 0;
  m_switchAttributeRelevance = (switches & 0x20) != 0;
  m_switchInteractionRelevance = (switches & 0x10) != 0;
  m_switchConveyProducingFederate = (switches & 0x08) != 0;
  m_switchConveyRegionDesignatorSets = (switches & 0x04) != 0;
  m_switchServiceReporting = (switches & 0x02) != 0;
  m_switchExceptionReporting = (switches & 0x01) != 0;
  m_syncPoints = std::move(image.syncPoints);
  m_joinedHandles = std::move(image.joinedHandles);
  m_joinedNames = std::move(image.joinedNames);
  ByteReader r(bytes, length);
  r.skip(headSize);

  // Each component reads its block from the bytes that follow.
  auto block = [&](const char* part, auto&& read) {
    const std::uint32_t at = static_cast<std::uint32_t>(r.offset());
    const std::uint32_t used = read(bytes + at, length - at);
    // Zero means that the component refused its block, so a successful restore must use at least
    // one byte. The count it returns is also where the next block starts.
    if (used == 0 || !r.skip(used)) {
      m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, ltxt::SAVED_BLOCK_DAMAGED, part);
      return false;
    }
    return true;
  };
  DMmgrLRC* declarations = m_stack->declarationManager();
  OMmgrLRC* objects = m_stack->objectManager();
  if (!declarations || !objects) return false;
  if (!block("DMmgrLRC", [&](const void* p, std::uint32_t n) { return declarations->restore(p, n); })) return false;
  if (!block("OMmgrLRC", [&](const void* p, std::uint32_t n) { return objects->restore(p, n); })) return false;
  if (ddm && !block("DDM", [&](const void* p, std::uint32_t n) { return ddm->restore(p, n); })) return false;
  if (!block("message factory", [&](const void* p, std::uint32_t n) { return m_factory->restore(p, n, federate); }))
    return false;
  if (time && !block("Time manager", [&](const void* p, std::uint32_t n) { return time->restore(p, n); }))
    return false;
  if constexpr (kHasMom) {
    if (mom && !block("MOM", [&](const void* p, std::uint32_t n) { return mom->restore(p, n); })) return false;
  }
  if (!block("callback queue", [&](const void* p, std::uint32_t n) {
        return m_callbackQueue->restore(p, n, m_factory, m_logger, m_stack->messageStrings());
      }))
    return false;

  const std::uint32_t at = static_cast<std::uint32_t>(r.offset());
  const std::uint32_t rest = length - at;
  std::uint32_t used = 0;
  if (m_saveRestore) {
    used = m_saveRestore->restore(bytes + at, rest, m_factory);
  } else {
    // With no save or restore under way, a temporary object reads the block, so that its form is
    // still checked. What it took in is dropped with it.
    SaveRestoreLRC check(m_federateHandle, m_stack, std::wstring());
    used = check.restore(bytes + at, rest, m_factory);
  }
  // The last block must use up the image exactly. With 40 bytes left and 36 used, the 4 extra
  // bytes mark the image as damaged.
  if (used < SaveRestoreLRC::kHeadSize || used != rest) {
    if (m_saveRestore) {
      // Nothing of a damaged block is kept.
      m_saveRestore->clearHeld();
    }
    m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, ltxt::SAVED_BLOCK_DAMAGED, "incoming queue");
    return false;
  }
  return true;
}

}  // namespace zorv
