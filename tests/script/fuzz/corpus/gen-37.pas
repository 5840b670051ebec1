type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: string;
  G1: TArr;
  G2: TRec;
  G3: string;
  G4: Integer;
  G5: string;
  G6: string;
  G7: Integer;
  G8: Boolean;
  I9: Integer;
  C10: Integer;
  C11: Integer;
  C12: Integer;
begin
  try
    Inc(G7);
    try
      try
        Print((('vs' + 'vs') + ('vs' + 'Zz')));
        for I9 := 3 to (G1[4] mod 4) do
          begin
            Print(G1[4]);
            Print('Z');
          end;
      finally
        case (-2147483647) of
          0, 3:
            G6 := 'a'#0'b';
        else
          Print((5 in [15, 19, 7]));
          Print(#0);
        end;
        G2.S := 'it''s';
      end;
    finally
      Print(G2.N);
    end;
    try
      begin
        C10 := 4;
        repeat
          Dec(C10);
          Print('vs');
        until (C10 <= 0) or G8;
      end;
    finally
      G2.S := IntToStr(Int64(0));
      G0[2] := #255;
    end;
    Dec(G7);
    begin
      G5 := G3;
      Inc(G4, (G4 * G7));
    end;
    Dec(G7, G7);
    begin
      C11 := 4;
      repeat
        Dec(C11);
        G6 := G6 + '''' + IntToStr(((-1) div G4)) + G6[4] + G2.S;
        Print(G3[((C11 and 3) + 1)]);
        begin
          Print((G8 and True));
          case 255 of
            (-2), 0:
              Print(G2.N);
            5:
              Print((-24));
            6, 8..9:
              Print(#65535);
            10:
              Print(((2 and C11) * ((-1.50) * 6.75)));
          end;
          begin
            C12 := 2;
            repeat
              Dec(C12);
              Print((-2147483647));
            until (C12 <= 0);
          end;
        end;
      until (C11 <= 0) or (Int64(3) < (10 shl (Int64(-1) div Int64(-1))));
    end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
