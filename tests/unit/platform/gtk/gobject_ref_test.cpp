#include "platform/gtk/gobject_ref.h"

#include <gtest/gtest.h>

#include <utility>

namespace vorlena::platform::gtk {
namespace {

// A plain GObject that says when it is finalized, so a test sees a reference
// dropped once too often (finalized early) or never (still alive at the end).
class TrackedObject {
 public:
  explicit TrackedObject(GType type = G_TYPE_OBJECT) : object_(static_cast<GObject*>(g_object_new(type, nullptr))) {
    g_object_weak_ref(object_, &TrackedObject::on_finalized, &finalized_);
  }
  ~TrackedObject() {
    if (!finalized_) g_object_weak_unref(object_, &TrackedObject::on_finalized, &finalized_);
  }
  TrackedObject(const TrackedObject&) = delete;
  TrackedObject& operator=(const TrackedObject&) = delete;

  GObject* get() const { return object_; }
  bool finalized() const { return finalized_; }
  guint refs() const { return finalized_ ? 0 : object_->ref_count; }

 private:
  static void on_finalized(gpointer finalized, GObject*) { *static_cast<bool*>(finalized) = true; }

  GObject* object_;
  bool finalized_ = false;
};

TEST(GObjectRefTest, AdoptTakesTheCallersReferenceAndDropsItOnce) {
  TrackedObject object;
  {
    auto held = adopt_ref(object.get());
    EXPECT_EQ(held.get(), object.get());
    EXPECT_EQ(object.refs(), 1u);
  }
  EXPECT_TRUE(object.finalized());
}

TEST(GObjectRefTest, RetainAddsAReferenceAndLeavesTheCallersOwn) {
  TrackedObject object;
  {
    auto held = retain_ref(object.get());
    EXPECT_EQ(object.refs(), 2u);
  }
  EXPECT_EQ(object.refs(), 1u);
  g_object_unref(object.get());
  EXPECT_TRUE(object.finalized());
}

TEST(GObjectRefTest, SinkOwnsAFloatingReferenceAndAddsOneToAnOwnedObject) {
  TrackedObject floating(G_TYPE_INITIALLY_UNOWNED);
  ASSERT_TRUE(g_object_is_floating(floating.get()));
  {
    auto held = sink_ref(floating.get());
    EXPECT_FALSE(g_object_is_floating(floating.get()));
    EXPECT_EQ(floating.refs(), 1u);
  }
  EXPECT_TRUE(floating.finalized());

  TrackedObject owned;
  {
    auto held = sink_ref(owned.get());
    EXPECT_EQ(owned.refs(), 2u);
  }
  EXPECT_EQ(owned.refs(), 1u);
  g_object_unref(owned.get());
}

TEST(GObjectRefTest, MovingHandsOverTheOneReference) {
  TrackedObject first, second;
  auto a = adopt_ref(first.get());
  auto b = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), first.get());
  EXPECT_EQ(first.refs(), 1u);

  // Assigning over a holder drops what it held.
  b = adopt_ref(second.get());
  EXPECT_TRUE(first.finalized());
  EXPECT_EQ(second.refs(), 1u);

  // Moving a holder onto itself keeps its reference.
  auto& self = b;
  b = std::move(self);
  EXPECT_EQ(b.get(), second.get());
  EXPECT_EQ(second.refs(), 1u);
}

TEST(GObjectRefTest, ResetAndReleaseGiveUpTheReferenceTheirOwnWay) {
  TrackedObject first, second, released;
  auto held = adopt_ref(first.get());
  held.reset(second.get());
  EXPECT_TRUE(first.finalized());
  EXPECT_EQ(held.get(), second.get());
  held.reset();
  EXPECT_TRUE(second.finalized());
  EXPECT_FALSE(held);

  auto kept = adopt_ref(released.get());
  GObject* raw = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_EQ(released.refs(), 1u);  // the caller owns it now
  g_object_unref(raw);
  EXPECT_TRUE(released.finalized());
}

TEST(GObjectRefTest, EmptyHoldersAreHarmless) {
  GObjectRef<GObject> empty;
  EXPECT_FALSE(empty);
  auto none = retain_ref<GObject>(nullptr);
  none.reset();
  auto moved = std::move(empty);
  EXPECT_EQ(moved.get(), nullptr);
}

}  // namespace
}  // namespace vorlena::platform::gtk
