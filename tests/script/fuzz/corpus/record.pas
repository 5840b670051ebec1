type TR = record A: Integer; B: string; end;
const C = [1..5];
var r: TR; a: array of TR;
begin SetLength(a, 2); a[1].B := 'x'; r := a[1]; case r.A of 1..3: Print(1); else Print(r.B); end; end.