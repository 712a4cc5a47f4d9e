/*
 * Chains items through pointers stored in the items themselves, so insertion allocates nothing and
 * an item can be in only one list at a time. The list owns what it holds and deletes it when
 * destroyed; remove and popFirst leave the item to the caller.
 */
#pragma once
// Intrusive doubly linked list; every internal message is a list item.

namespace zorv {

class RTIlistItem {
 public:
  RTIlistItem() = default;
  // Virtual because the list deletes items through this base type.
  virtual ~RTIlistItem() = default;

  RTIlistItem* m_prev = nullptr;
  RTIlistItem* m_next = nullptr;
};

class RTIlist {
 public:
  RTIlist() = default;
  virtual ~RTIlist();
  RTIlist(const RTIlist&) = delete;
  RTIlist& operator=(const RTIlist&) = delete;

  void add(RTIlistItem* item);
  void insertFirst(RTIlistItem* item);
  void insertBefore(RTIlistItem* item, RTIlistItem* before);
  void insertAfter(RTIlistItem* item, RTIlistItem* after);
  void remove(const RTIlistItem* item);
  RTIlistItem* getNext(const RTIlistItem* item) const;
  RTIlistItem* getPrevius(const RTIlistItem* item) const;
  RTIlistItem* popFirst();
  void deleteAll();

  RTIlistItem* getFirst() const { return m_first; }
  RTIlistItem* getLast() const { return m_last; }
  unsigned count() const { return m_count; }

 private:
  RTIlistItem* m_first = nullptr;
  RTIlistItem* m_last = nullptr;
  unsigned m_count = 0;
};

}  // namespace zorv
