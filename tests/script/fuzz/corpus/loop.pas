var i: Integer; s: string;
begin for i := 1 to 10 do s := s + Chr(64 + i); Print(s); end.