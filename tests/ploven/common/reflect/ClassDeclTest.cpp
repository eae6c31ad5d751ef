/*
 * Exercises class tables that list operations, records and interfaces and let objects be created
 * and called through them. Two sample classes declare themselves with ClassBuilder, LoudGain on
 * top of Gain. The tests read those tables, create an Instance from them and invoke operations
 * with arguments passed as Value. Each table is a function-local static, so its address identifies
 * the class and can be compared directly.
 */
#include "ploven/common/reflect/ClassDecl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ploven/common/reflect/ArgumentRefused.h"
#include "ploven/common/reflect/ClassBuilder.h"
#include "ploven/common/reflect/IByteInput.h"
#include "ploven/common/reflect/Instance.h"
#include "ploven/common/reflect/ResourceRegistry.h"
#include "ploven/plugin/IMultiChanPullEffect.h"
#include "ploven/plugin/opt/doc/Category.h"
#include "ploven/plugin/opt/doc/Name.h"
#include "ploven/plugin/opt/spec/IFixedChunkLength.h"
#include "ploven/plugin/opt/spec/ILatency.h"
#include "ploven/plugin/param/Order.h"
#include "ploven/plugin/param/Range.h"

namespace demo {

using namespace ploven::common;
using namespace ploven::plugin;
using ploven::common::reflect::ClassBuilder;
using ploven::common::reflect::ClassDecl;

// How a plugin author declares a class: interfaces, class records, and the public operations
// with the records attached to the getters.
class Gain : public IMultiChanPullEffect, public opt::spec::ILatency {
 public:
  int32_t process(IMultiChanAudioSource& source, const AudioBlock& output) override { return source.readSamples(output); }
  double getLatency(IoDirection) override { return 0.0; }

  double getGain() const { return m_gain; }
  void setGain(double gain) { m_gain = gain; }
  int32_t getSteps() const { return m_steps; }
  void setSteps(int32_t steps) {
    // Rejects before storing, so a failed call leaves the step count as it was.
    if (steps < 0) {
      throw utils::InvalidState("negative steps");
    }
    m_steps = steps;
  }
  static int32_t getVersion() { return 3; }

  static const ClassDecl& declaration() {
    // The order of these operation calls is the order in which the table lists them. Order and
    // Range apply to the one operation they are passed with.
    static const ClassDecl decl(ClassBuilder<Gain>("demo::Gain")
                                    .implements<IMultiChanPullEffect, opt::spec::ILatency>()
                                    .records(opt::doc::Name{"Simple Gain"}, opt::doc::Category{"Level", {"Mix"}})
                                    .operation("getGain", &Gain::getGain, param::Order{1}, param::Range{0.0, 4.0, 1.0})
                                    .operation("setGain", &Gain::setGain)
                                    .operation("getSteps", &Gain::getSteps, param::Order{2})
                                    .operation("setSteps", &Gain::setSteps)
                                    .operation("getVersion", &Gain::getVersion));
    return decl;
  }

 private:
  double m_gain = 0.0;
  int32_t m_steps = 0;
};

// A subclass declares only what it adds; the base's table supplies the rest.
class LoudGain : public Gain {
 public:
  bool isLoud() const { return m_loud; }
  void setLoud(bool loud) { m_loud = loud; }

  static const ClassDecl& declaration() {
    static const ClassDecl decl(ClassBuilder<LoudGain>("demo::sub::LoudGain")
                                    .extends<Gain>()
                                    .operation("isLoud", &LoudGain::isLoud)
                                    .operation("setLoud", &LoudGain::setLoud));
    return decl;
  }

 private:
  bool m_loud = false;
};

}  // namespace demo

namespace ploven::common::reflect {
namespace {

// Throws on an unknown name, so a mistyped one fails the test at once. It returns a reference into
// the list, so operations() must hand out the table's own list and not a temporary.
const OperationDecl& find(const ClassDecl& decl, const std::string& name) {
  for (const OperationDecl& op : decl.operations()) {
    if (op.name == name) {
      return op;
    }
  }
  throw std::runtime_error("no operation " + name);
}

TEST(ClassDeclTest, TableListsOperationsWithTypesRecordsAndClassLevelMarks) {
  const ClassDecl& decl = demo::Gain::declaration();
  EXPECT_EQ(decl.name(), "demo::Gain");
  EXPECT_EQ(decl.simpleName(), "Gain");
  std::vector<std::string> names;
  for (const OperationDecl& op : decl.operations()) {
    names.push_back(op.name);
  }
  // Operations keep their declaration order and are not sorted by name.
  EXPECT_EQ(names, (std::vector<std::string>{"getGain", "setGain", "getSteps", "setSteps", "getVersion"}));

  const OperationDecl& getGain = find(decl, "getGain");
  // Types are compared by address, which works because doubleType() returns the same object on
  // each call.
  EXPECT_EQ(getGain.resultType, &Type::doubleType());
  EXPECT_TRUE(getGain.argumentTypes.empty());
  EXPECT_EQ(getGain.record<plugin::param::Order>()->value, 1);
  EXPECT_EQ(getGain.record<plugin::param::Range>()->maxValue, 4.0);
  const OperationDecl& setGain = find(decl, "setGain");
  // A void result is recorded as a null type.
  EXPECT_EQ(setGain.resultType, nullptr);
  EXPECT_EQ(setGain.argumentTypes, (std::vector<const Type*>{&Type::doubleType()}));
  // A setter does not share the records of its getter.
  EXPECT_FALSE(setGain.record<plugin::param::Order>().has_value());
  EXPECT_TRUE(find(decl, "getVersion").classLevel);
  EXPECT_FALSE(getGain.classLevel);

  EXPECT_EQ(decl.record<plugin::opt::doc::Name>()->value, "Simple Gain");
  EXPECT_EQ(decl.record<plugin::opt::doc::Category>()->alternatives, std::vector<std::string>{"Mix"});
}

TEST(ClassDeclTest, DeclaredInterfacesKeepTheirDirectBasesAndCastToTheSubObject) {
  const ClassDecl& decl = demo::Gain::declaration();
  ASSERT_EQ(decl.declaredInterfaces().size(), 2u);
  EXPECT_EQ(decl.declaredInterfaces()[0], &interfaceOf<plugin::IMultiChanPullEffect>());
  // IMultiChanPullEffect extends IPlugin directly and ILatency does not, so Gain is a plugin by
  // way of its first interface.
  EXPECT_TRUE(decl.declaredInterfaces()[0]->extendsDirectly(interfaceOf<plugin::IPlugin>()));
  EXPECT_FALSE(decl.declaredInterfaces()[1]->extendsDirectly(interfaceOf<plugin::IPlugin>()));

  Instance instance = decl.newInstance();
  auto* gain = static_cast<demo::Gain*>(instance.get());
  // Gain has two interface bases, so its ILatency part generally lies at another address than the
  // object itself. The conversion has to adjust the pointer as static_cast does.
  EXPECT_EQ(instance.as<plugin::opt::spec::ILatency>(), static_cast<plugin::opt::spec::ILatency*>(gain));
  EXPECT_EQ(instance.as<plugin::IMultiChanPullEffect>(), static_cast<plugin::IMultiChanPullEffect*>(gain));
  // Reached through IMultiChanPullEffect, though not declared by the class itself.
  EXPECT_EQ(instance.as<plugin::IPlugin>(), static_cast<plugin::IPlugin*>(gain));
  // An interface that the class lacks gives null here, whereas releaseAs throws in the same case.
  EXPECT_EQ(instance.as<plugin::opt::spec::IFixedChunkLength>(), nullptr);
}

TEST(ClassDeclTest, InvocationWidensScalarsRefusesOthersAndPassesFailuresThrough) {
  Instance instance = demo::Gain::declaration().newInstance();
  auto* gain = static_cast<demo::Gain*>(instance.get());
  const ClassDecl& decl = instance.classDecl();

  // setGain takes a double, so the int32 value 3 is widened and arrives as 3.0.
  const Value three[] = {Value::ofInt32(3)};
  find(decl, "setGain").invoke(instance.get(), three);
  EXPECT_EQ(gain->getGain(), 3.0);
  EXPECT_EQ(find(decl, "getGain").invoke(instance.get(), {}), Value::ofDouble(3.0));

  // Narrowing and foreign tags are refused before the setter runs.
  const Value refused[][1] = {{Value::ofDouble(2.0)}, {Value::ofInt64(2)}, {Value::ofFlag(true)}, {Value()}};
  // The setter takes an int32: a double or an int64 would have to narrow, and a flag is not
  // converted to a number.
  for (const auto& arg : refused) {
    EXPECT_THROW(find(decl, "setSteps").invoke(instance.get(), arg), ArgumentRefused) << arg[0].toString();
  }
  // A missing argument is refused with the same exception as an unsuitable one.
  EXPECT_THROW(find(decl, "setSteps").invoke(instance.get(), {}), ArgumentRefused);
  // Still the initial 0, which shows that none of the refused calls stored a value.
  EXPECT_EQ(gain->getSteps(), 0);

  // An int16 widens to int32, so -1 does reach the setter. The setter's own InvalidState comes out
  // as it is, not turned into ArgumentRefused.
  const Value negative[] = {Value::ofInt16(-1)};
  EXPECT_THROW(find(decl, "setSteps").invoke(instance.get(), negative), utils::InvalidState);
  // A class-level operation needs no object, so null is accepted in its place.
  EXPECT_EQ(find(decl, "getVersion").invoke(nullptr, {}), Value::ofInt32(3));
}

TEST(ClassDeclTest, SubclassInheritsOperationsAndInterfacesOfItsBase) {
  const ClassDecl& decl = demo::LoudGain::declaration();
  EXPECT_EQ(decl.baseClass(), &demo::Gain::declaration());
  // declaredInterfaces lists only what the class itself declares, while implements also takes in
  // the base class, where ILatency is found.
  EXPECT_TRUE(decl.declaredInterfaces().empty());
  EXPECT_TRUE(decl.implements(interfaceOf<plugin::opt::spec::ILatency>()));
  std::vector<std::string> names;
  for (const OperationDecl& op : decl.operations()) {
    names.push_back(op.name);
  }
  // The subclass's own operations come first, then those of the base in their declared order. A
  // search from the front, as in find, therefore meets a subclass entry before a base entry.
  EXPECT_EQ(names, (std::vector<std::string>{"isLoud", "setLoud", "getGain", "setGain", "getSteps", "setSteps",
                                             "getVersion"}));

  Instance instance = decl.newInstance();
  // An operation declared by Gain also works on a LoudGain object. 0.5 is exact in both float and
  // double, so the widened value compares equal.
  const Value half[] = {Value::ofFloat(0.5f)};
  find(decl, "setGain").invoke(instance.get(), half);
  EXPECT_EQ(static_cast<demo::LoudGain*>(instance.get())->getGain(), 0.5);
  EXPECT_TRUE(decl.type().baseType() == &demo::Gain::declaration().type());
  // Assignability runs one way: a LoudGain fits where a Gain is expected, but not the reverse.
  EXPECT_TRUE(demo::Gain::declaration().type().isAssignableFrom(decl.type()));
  EXPECT_FALSE(decl.type().isAssignableFrom(demo::Gain::declaration().type()));
  // The lookup goes by the name given to ClassBuilder, demo::sub::LoudGain, which differs from the
  // C++ name demo::LoudGain.
  EXPECT_EQ(&Type::forName("demo::sub::LoudGain"), &decl.type());
}

TEST(ClassDeclTest, ResourcesAreFoundNextToTheClassNamespace) {
  // The namespace part of the declared name becomes the folder. demo::sub::LoudGain looks in
  // demo/sub/ and finds the entry, while demo::Gain looks in demo/ and gets null.
  ResourceRegistry::put("demo/sub/LoudGain.properties", std::string("ab"));
  auto in = demo::LoudGain::declaration().getResource("LoudGain.properties");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->read(), 'a');
  EXPECT_EQ(in->read(), 'b');
  EXPECT_EQ(in->read(), -1);
  EXPECT_EQ(demo::Gain::declaration().getResource("LoudGain.properties"), nullptr);
  // The registry outlives the test, so the entry is taken out again. The check that follows also
  // shows that an earlier successful lookup is not remembered.
  ResourceRegistry::remove("demo/sub/LoudGain.properties");
  EXPECT_EQ(demo::LoudGain::declaration().getResource("LoudGain.properties"), nullptr);
}

TEST(ClassDeclTest, ReleasingAsAnInterfaceHandsOverOwnership) {
  Instance instance = demo::Gain::declaration().newInstance();
  // A failed release must leave the instance owning its object, which is asserted before the
  // second attempt.
  EXPECT_THROW(instance.releaseAs<plugin::opt::spec::IFixedChunkLength>(), utils::TypeMismatch);
  ASSERT_TRUE(instance);
  // The unique_ptr deletes the Gain through an ILatency pointer, so that interface needs a virtual
  // destructor.
  std::unique_ptr<plugin::opt::spec::ILatency> latency = instance.releaseAs<plugin::opt::spec::ILatency>();
  // The instance is empty after a successful release, so the object has one owner and is deleted
  // once.
  EXPECT_FALSE(instance);
  EXPECT_EQ(latency->getLatency(IoDirection::INPUT), 0.0);
}

}  // namespace
}  // namespace ploven::common::reflect
