/*
 * Moves a position smoothly along a table of linked keys, which can be closed into a loop. The
 * table is created and filled first, then the distances between neighbouring keys become per-step
 * increments; start comes after that because it copies key 1's increments. Each step call changes
 * key when the current one has lasted its duration, eases the position toward the target and then
 * advances the target. Computing increments also overwrites durations, so its order matters and
 * repeating it gives other results.
 */
#include "effects/path.h"

#include <cmath>

void PathFollower::createKeys(std::int32_t count) {
  if (count < 3) {
    status = pathRefused;
    return;
  }
  // A new table starts without a loop: a loop of the old table would otherwise be undone on the
  // new keys by the next makeLoop, spoiling the steps of its ends.
  keyCount = count;
  looping = 0;
  loopStart = 0;
  loopEnd = 0;
  keys.clear();
  keys.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    // Each key is its own allocation, so the prev and next pointers stay valid when the vector
    // moves its elements.
    auto made = std::make_unique<PathKey>();
    made->duration = 128.0f;
    made->divisor = 128.0f;
    made->prev = i > 0 ? keys[i - 1].get() : nullptr;
    keys.push_back(std::move(made));
  }
  for (std::int32_t i = 0; i < count - 1; ++i) keys[i]->next = keys[i + 1].get();
  keys[0]->kind = keyFirst;
  keys[count - 1]->next = nullptr;
  keys[count - 1]->kind = keyLast;
}

// A key that is an end of a loop at either end of the table has no neighbour on its outer side;
// that side keeps the loop's link instead (a loop start's prev is the loop's last key, a loop
// end's next the loop's first key), and any other key gets none there.
void PathFollower::setKey(std::int32_t index, const PathKey& record) {
  PathKey& k = *keys[index];
  // The record brings its own kind and links, so the old kind is read before the copy overwrites
  // it. First and last keys get theirs back; any other key takes the record's kind.
  const std::uint16_t remembered = k.kind;
  k = record;
  PathKey* before = index > 0 ? keys[index - 1].get()
                                : (remembered == keyLoopStart ? keys[loopEnd].get() : nullptr);
  PathKey* after = index < keyCount - 1 ? keys[index + 1].get()
                                          : (remembered == keyLoopEnd ? keys[loopStart].get() : nullptr);
  if (remembered == keyLast) {
    k.next = nullptr;
    k.prev = before;
    k.kind = keyLast;
  } else if (remembered == keyFirst) {
    k.next = after;
    k.prev = nullptr;
    k.kind = keyFirst;
  } else {
    k.next = after;
    k.prev = before;
  }
}

void PathFollower::resetLinks() {
  for (std::int32_t i = 1; i < keyCount - 1; ++i) {
    keys[i]->kind = keyNormal;
    keys[i]->prev = keys[i - 1].get();
    keys[i]->next = keys[i + 1].get();
  }
  keys[0]->kind = keyFirst;
  keys[0]->prev = nullptr;
  keys[0]->next = keys[1].get();
  PathKey& last = *keys[keyCount - 1];
  last.kind = keyLast;
  last.prev = keys[keyCount - 2].get();
  last.next = nullptr;
}

void PathFollower::makeLoop(std::int32_t first, std::int32_t last) {
  if (looping == 1) removeLoop();
  looping = 1;
  if (first < 0) first = 0;
  if (last > keyCount - 1) last = keyCount - 1;
  loopStart = first;
  loopEnd = last;
  keys[first]->kind = keyLoopStart;
  keys[first]->prev = keys[last].get();
  keys[last]->kind = keyLoopEnd;
  keys[last]->next = keys[first].get();
  // The last key now leads to the first, so its steps must aim there.
  computeKeySteps(last);
}

void PathFollower::removeLoop() {
  looping = 0;
  for (std::int32_t i = 1; i < keyCount - 1; ++i) keys[i]->kind = keyNormal;
  PathKey& startKey = *keys[loopStart];
  if (loopStart != 0) {
    startKey.kind = keyNormal;
    startKey.prev = keys[loopStart - 1].get();
  } else {
    startKey.kind = keyFirst;
    startKey.prev = nullptr;
  }
  PathKey& endKey = *keys[loopEnd];
  if (loopEnd < keyCount - 1) {
    endKey.kind = keyNormal;
    endKey.next = keys[loopEnd + 1].get();
  } else {
    endKey.kind = keyLast;
    endKey.next = nullptr;
  }
  computeKeySteps(loopStart);
  computeKeySteps(loopEnd);
}

// Spreads the way to the next key over t, the mean of both durations, which must not be 0, and
// stores t as this key's duration. Durations 100 and 200 give 150; a second call would average 150
// and 200 to 175.
void PathFollower::computeKeySteps(std::int32_t index) {
  PathKey& k = *keys[index];
  const PathKey* n = k.next;
  if (!n) {
    k.stepX = k.stepY = k.stepZ = 0;
    k.divisorStep = 0;
    k.duration = 0;
    return;
  }
  const float t = static_cast<float>((static_cast<double>(k.duration) + n->duration) * 0.5);
  k.stepX = (n->x - k.x) / t;
  k.stepY = (n->y - k.y) / t;
  k.stepZ = (n->z - k.z) / t;
  k.divisorStep = (n->divisor - k.divisor) / t;
  k.duration = t;
}

void PathFollower::computeAllSteps() {
  // Ascending order lets each key read its successor's duration before that is averaged. Durations
  // 100, 200, 300 give 150 and 250; descending, key 0 would get (100 + 250) / 2 = 175.
  for (std::int32_t i = 0; i < keyCount - 1; ++i) computeKeySteps(i);
}

// The position starts on key 0 while the target already leaves key 1, so the position chases it
// from behind.
void PathFollower::start() {
  const PathKey& k0 = *keys[0];
  const PathKey& k1 = *keys[1];
  positionX = k0.x;
  positionY = k0.y;
  positionZ = k0.z;
  targetX = k1.x;
  targetY = k1.y;
  targetZ = k1.z;
  targetStepX = k1.stepX;
  targetStepY = k1.stepY;
  targetStepZ = k1.stepZ;
  duration = k1.duration;
  divisor = k1.divisor;
  divisorStep = k1.divisorStep;
  frameInKey = 0;
  currentKey = 1;
  event = k1.event;
  status = pathStarted;
}

namespace {
float ease(float position, float target, float divisor) {
  return static_cast<float>(position + (static_cast<double>(target) - position) / divisor);
}
}  // namespace

void PathFollower::step() {
  if (status == pathStarted) status = pathRunning;
  const bool onLast = status == pathOnLastKey || status == pathFinished;
  // frameInKey counts from 0 and must exceed the duration, so a duration of 128 holds a key for
  // 129 steps. The target keeps its place at the change and goes on with the new key's increments.
  if (static_cast<float>(frameInKey) > duration && !onLast) {
    ++currentKey;
    if (looping == 1 && currentKey > loopEnd) currentKey = loopStart;
    frameInKey = 0;
    const PathKey& k = *keys[currentKey];
    targetStepX = k.stepX;
    targetStepY = k.stepY;
    targetStepZ = k.stepZ;
    duration = k.duration;
    divisor = k.divisor;
    divisorStep = k.divisorStep;
    if (k.event != 0) event = k.event;
    // Reaching a keyLast key stops further key changes until the next start; the position still
    // eases toward the target.
    status = k.kind == keyLast ? pathOnLastKey : pathKeyChanged;
  } else if (!onLast) {
    status = pathRunning;
  }
  previousX = positionX;
  previousY = positionY;
  previousZ = positionZ;
  positionX = ease(positionX, targetX, divisor);
  positionY = ease(positionY, targetY, divisor);
  positionZ = ease(positionZ, targetZ, divisor);
  if (status == pathOnLastKey && std::fabs(positionX - previousX) < tolerance) status = pathFinished;
  // Changes after the position is eased, so the first step on a new key uses that key's own
  // divisor.
  divisor += divisorStep;
  targetX += targetStepX;
  targetY += targetStepY;
  targetZ += targetStepZ;
  ++frameInKey;
}

void PathFollower::release() {
  keys.clear();
  keyCount = 0;
  looping = 0;
  loopStart = 0;
  targetX = targetY = targetZ = 0;
  currentKey = 0;
  frameInKey = 0;
  event = 0;
  status = 0;
}

void PathFollower::setTolerance(float value) { tolerance = value; }

// Steps stay 0 and links null here; setKey supplies the links and computeKeySteps the steps.
PathKey PathFollower::makeKey(float x, float y, float z, float duration, float divisor, std::uint16_t event,
                              std::uint16_t kind) {
  PathKey k;
  k.x = x;
  k.y = y;
  k.z = z;
  k.duration = duration;
  k.divisor = divisor;
  k.event = event;
  k.kind = kind;
  return k;
}
