/*
 * Checks that a parameter definition compares, hashes and prints by its owning class, type and
 * name, also when class and type are null. Owner supplies the class table that the definitions
 * point at.
 */
#include "ploven/common/ParameterDefinition.h"

#include <gtest/gtest.h>

#include "ploven/common/reflect/ClassBuilder.h"

namespace ploven::common {
namespace {

struct Owner {
  static const reflect::ClassDecl& declaration() {
    // Built on the first call and kept from then on, so each call returns the same address and the
    // pointers held by the definitions stay valid.
    static const reflect::ClassDecl decl(reflect::ClassBuilder<Owner>("defs::Owner"));
    return decl;
  }
};

TEST(ParameterDefinitionTest, EqualityHashAndTextCoverAbsentElements) {
  const ParameterDefinition a(&Owner::declaration(), &reflect::Type::doubleType(), "ratio");
  const ParameterDefinition same(&Owner::declaration(), &reflect::Type::doubleType(), "ratio");
  const ParameterDefinition otherType(&Owner::declaration(), &reflect::Type::floatType(), "ratio");
  const ParameterDefinition bare(nullptr, nullptr, "ratio");
  EXPECT_EQ(a, same);
  EXPECT_EQ(a.hashCode(), same.hashCode());
  EXPECT_FALSE(a == otherType);
  EXPECT_FALSE(a == bare);
  EXPECT_EQ(a.toString(), "ParameterDefinition [pluginClass=defs::Owner, type=double, name=ratio]");
  EXPECT_EQ(bare.toString(), "ParameterDefinition [pluginClass=null, type=null, name=ratio]");
  const ParameterDefinition bare2(nullptr, nullptr, "ratio");
  EXPECT_EQ(bare.hashCode(), bare2.hashCode());
}

}  // namespace
}  // namespace ploven::common
