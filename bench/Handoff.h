#pragma once
// What the machine itself gives two threads that wake each other: a word handed back and forth
// through a futex, no spinning, with both threads on one core, on two given cores, or where the
// scheduler puts them. On a busy machine a wake-up across cores waits for the other core to
// switch, one on the waker's core only for the waker to go to sleep; every hand-off between two
// processes of ours is one of the two.
namespace zorv::bench {

struct HandoffFigure {
  double p50Us = -1, p99Us = -1;  // one-way: half the round trip; -1: not measured
};

// `rounds` round trips; a core < 0 leaves that thread where the scheduler puts it.
HandoffFigure measureHandoff(int coreA, int coreB, int rounds);

}  // namespace zorv::bench
