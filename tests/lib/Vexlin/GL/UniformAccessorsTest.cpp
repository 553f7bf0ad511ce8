// The 26 uniform accessors over setter tables: each finds only an entry of its own name and type,
// names are compared byte for byte, and what they give only stores values.

#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Util.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace Core = Vexlin::Core;
namespace GL = Vexlin::GL;
namespace T = Vexlin::GL::Type;
using IT = Core::InputType;

// The types that have an accessor, in the order of the input types.
constexpr std::array accessorTypes{IT::Bool, IT::V2B,  IT::V3B,  IT::V4B,  IT::Word,      IT::V2U,   IT::V3U,
                                   IT::V4U,  IT::Int,  IT::V2I,  IT::V3I,  IT::V4I,       IT::Float, IT::V2F,
                                   IT::V3F,  IT::V4F,  IT::M22F, IT::M23F, IT::M24F,      IT::M32F,  IT::M33F,
                                   IT::M34F, IT::M42F, IT::M43F, IT::M44F, IT::FTexture2D};

template <IT Type> struct AccessorOf;
#define ACCESSOR_OF(n)                                                                                       \
    template <> struct AccessorOf<IT::n> {                                                                   \
        static constexpr auto fn = &GL::uniform##n;                                                          \
    };
ACCESSOR_OF(Bool)
ACCESSOR_OF(V2B)
ACCESSOR_OF(V3B)
ACCESSOR_OF(V4B)
ACCESSOR_OF(Word)
ACCESSOR_OF(V2U)
ACCESSOR_OF(V3U)
ACCESSOR_OF(V4U)
ACCESSOR_OF(Int)
ACCESSOR_OF(V2I)
ACCESSOR_OF(V3I)
ACCESSOR_OF(V4I)
ACCESSOR_OF(Float)
ACCESSOR_OF(V2F)
ACCESSOR_OF(V3F)
ACCESSOR_OF(V4F)
ACCESSOR_OF(M22F)
ACCESSOR_OF(M23F)
ACCESSOR_OF(M24F)
ACCESSOR_OF(M32F)
ACCESSOR_OF(M33F)
ACCESSOR_OF(M34F)
ACCESSOR_OF(M42F)
ACCESSOR_OF(M43F)
ACCESSOR_OF(M44F)
ACCESSOR_OF(FTexture2D)
#undef ACCESSOR_OF

// A value of each host type other than the type's default.
template <class V> struct Sample;
template <> struct Sample<bool> {
    static bool value() { return true; }
};
template <> struct Sample<std::uint32_t> {
    static std::uint32_t value() { return 4000000000u; }
};
template <> struct Sample<std::int32_t> {
    static std::int32_t value() { return -7; }
};
template <> struct Sample<float> {
    static float value() { return 1.5f; }
};
template <> struct Sample<T::TextureData> {
    static T::TextureData value() { return {42}; }
};
template <class E> struct Sample<Core::V2<E>> {
    static Core::V2<E> value() { return {Sample<E>::value(), Sample<E>::value()}; }
};
template <class E> struct Sample<Core::V3<E>> {
    static Core::V3<E> value() { return {Sample<E>::value(), Sample<E>::value(), Sample<E>::value()}; }
};
template <class E> struct Sample<Core::V4<E>> {
    static Core::V4<E> value()
    {
        return {Sample<E>::value(), Sample<E>::value(), Sample<E>::value(), Sample<E>::value()};
    }
};

template <IT Type> std::string sampleText()
{
    return Core::show(Sample<T::HostValue<Type>>::value());
}

template <class F, std::size_t... I> void forEachAccessorType(const F& f, std::index_sequence<I...>)
{
    (f.template operator()<accessorTypes[I]>(), ...);
}
template <class F> void forEachAccessorType(const F& f)
{
    forEachAccessorType(f, std::make_index_sequence<accessorTypes.size()>{});
}

std::string nameOf(IT type)
{
    return std::string(Core::enumName(type));
}

// A setter table with one entry per accessor type, named after its type, and one entry of a
// sampler type that carries no setter; `current` reads each value entry as text.
struct Table {
    GL::UniformSetters setters;
    std::map<std::string, std::function<std::string()>> current;

    Table()
    {
        const T::RenderState state = T::newRenderState(4);
        forEachAccessorType([&]<IT Type>() {
            Vexlin::GL::Util::UniformAccessors accessors = Vexlin::GL::Util::mkUniformSetter(state, Type);
            setters.emplace(nameOf(Type), accessors.setter);
            current.emplace(nameOf(Type), [getter = accessors.getter] {
                return Core::show((*getter.template accessIf<Type>())());
            });
        });
        setters.emplace("ITexture2D", T::UniformSetter(T::UniformAccess<T::SetterForm, IT::ITexture2D>{}));
    }

    std::map<std::string, std::string> values() const
    {
        std::map<std::string, std::string> out;
        for (const auto& [name, read] : current) {
            out.emplace(name, read());
        }
        return out;
    }
};

TEST(UniformAccessors, EachWritesOnlyTheEntryOfItsOwnNameAndType)
{
    Table table;
    forEachAccessorType([&]<IT Accessor>() {
        for (const auto& [name, entry] : table.setters) {
            const std::map<std::string, std::string> before = table.values();
            AccessorOf<Accessor>::fn(name.bytes, table.setters)(Sample<T::HostValue<Accessor>>::value());
            std::map<std::string, std::string> expected = before;
            if (name.bytes == nameOf(Accessor)) {
                expected[name.bytes] = sampleText<Accessor>();
            }
            EXPECT_EQ(table.values(), expected)
                << "uniform" << nameOf(Accessor) << " on entry " << name.bytes;
        }
    });
}

TEST(UniformAccessors, NamesMustMatchByteForByte)
{
    const T::RenderState state = T::newRenderState(1);
    Vexlin::GL::Util::UniformAccessors time = Vexlin::GL::Util::mkUniformSetter(state, IT::Float);
    const GL::UniformSetters table{{"time", time.setter}};
    const auto read = [&] { return (*time.getter.accessIf<IT::Float>())(); };

    const std::vector<std::string> names{"Time", "tim", "time ", std::string("time\0", 5), "", "xtime"};
    for (const std::string& name : names) {
        const auto setter = GL::uniformFloat(name, table);
        setter(3.0f);
        setter(4.0f); // a setter that does nothing can be called any number of times
        EXPECT_EQ(read(), 0.0f) << Core::show(Core::ByteString(name));
    }
    EXPECT_EQ(read(), 0.0f);

    // Found once, a setter stays usable and each call replaces the stored value; two lookups of the
    // same name and type write the same cell.
    const auto first = GL::uniformFloat("time", table);
    const auto second = GL::uniformFloat("time", table);
    first(1.25f);
    EXPECT_EQ(read(), 1.25f);
    second(2.5f);
    EXPECT_EQ(read(), 2.5f);
    first(-1.0f);
    EXPECT_EQ(read(), -1.0f);

    // An empty table gives setters that do nothing, of every type.
    GL::uniformM44F("time", {})(Sample<Core::V4<Core::V4<float>>>::value());
    GL::uniformFTexture2D("", {})(T::TextureData{1});
    EXPECT_EQ(read(), -1.0f);
}

} // namespace
