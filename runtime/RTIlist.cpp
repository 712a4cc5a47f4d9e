/*
 * Keeps the two end pointers, the count and the items' own links in step through each insertion
 * and removal. A null item is ignored, while a null position stands for an end of the list. The
 * general inserts hand the end cases to add and insertFirst, so their own splicing can rely on a
 * neighbour on both sides.
 */
#include "runtime/RTIlist.h"

namespace zorv {

RTIlist::~RTIlist() { deleteAll(); }

void RTIlist::add(RTIlistItem* item) {
  if (!item) return;
  item->m_next = nullptr;
  item->m_prev = m_count ? m_last : nullptr;
  if (m_count)
    m_last->m_next = item;
  else
    m_first = item;
  m_last = item;
  ++m_count;
}

void RTIlist::insertFirst(RTIlistItem* item) {
  if (!item) return;
  item->m_prev = nullptr;
  item->m_next = m_count ? m_first : nullptr;
  if (m_count)
    m_first->m_prev = item;
  else
    m_last = item;
  m_first = item;
  ++m_count;
}

void RTIlist::insertBefore(RTIlistItem* item, RTIlistItem* before) {
  if (!item) return;
  if (!before) return add(item);
  if (before == m_first) return insertFirst(item);
  item->m_next = before;
  item->m_prev = before->m_prev;
  before->m_prev->m_next = item;
  before->m_prev = item;
  ++m_count;
}

void RTIlist::insertAfter(RTIlistItem* item, RTIlistItem* after) {
  if (!item) return;
  if (!after) return insertFirst(item);
  if (after == m_last) return add(item);
  item->m_prev = after;
  item->m_next = after->m_next;
  after->m_next->m_prev = item;
  after->m_next = item;
  ++m_count;
}

void RTIlist::remove(const RTIlistItem* item) {
  // Membership is not checked: the item must be in this list, or the ends and the count go wrong.
  if (!item || m_count == 0) return;
  if (item->m_prev)
    item->m_prev->m_next = item->m_next;
  else
    m_first = item->m_next;
  if (item->m_next)
    item->m_next->m_prev = item->m_prev;
  else
    m_last = item->m_prev;
  --m_count;
}

// Null starts a walk at the first item, and null comes back after the last.
RTIlistItem* RTIlist::getNext(const RTIlistItem* item) const { return item ? item->m_next : m_first; }

RTIlistItem* RTIlist::getPrevius(const RTIlistItem* item) const { return item ? item->m_prev : m_last; }

RTIlistItem* RTIlist::popFirst() {
  if (m_count == 0) return nullptr;
  RTIlistItem* item = m_first;
  remove(item);
  return item;
}

void RTIlist::deleteAll() {
  RTIlistItem* item = m_first;
  while (item) {
    // Read before the delete, which destroys the link along with the item.
    RTIlistItem* next = item->m_next;
    delete item;
    item = next;
  }
  m_first = m_last = nullptr;
  m_count = 0;
}

}  // namespace zorv
