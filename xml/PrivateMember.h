#pragma once

// A pointer to a member that a library class keeps private and offers no getter for. An
// explicit instantiation may name a private member; it hands the pointer to a friend
// function that the tag declares:
//
//     struct CTag {
//         using type = int CLibraryClass::*;
//         friend type MemberPointer(CTag);
//     };
//     template struct CPrivateMember<CTag, &CLibraryClass::m_member>;
//     ... object.*MemberPointer(CTag()) ...
template <typename Tag, typename Tag::type Member> struct CPrivateMember {
    friend typename Tag::type MemberPointer(Tag) { return Member; }
};
