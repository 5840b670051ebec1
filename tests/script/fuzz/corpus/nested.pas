procedure Outer(var Msg: string);
var n: Integer;
  procedure Add(s: string);
    procedure Count; begin Inc(n); end;
  begin Msg := Msg + s; Count; end;
begin Add('a'); for n := 1 to 3 do Add(IntToStr(n)); end;
procedure Run; var s: string; begin Outer(s); Print(s); end;